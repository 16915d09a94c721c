# Cross build for aarch64 Linux with Debian's cross compiler; the tests run under QEMU user mode.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L points the emulator at the target's loader and shared libraries. The host's loader cache
# may name a C library of the target's own installed on the host (libc6:arm64 and the like, of
# another version than the loader), which the loader would take, so the library path comes first.
find_program(CLASSTREE_QEMU qemu-aarch64)
if(CLASSTREE_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CLASSTREE_QEMU} -L /usr/aarch64-linux-gnu -E LD_LIBRARY_PATH=/lib)
endif()
