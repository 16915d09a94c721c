# Cross build for s390x Linux with Debian's cross compiler; the tests run under QEMU user mode.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L points the emulator at the target's loader and shared libraries. The host's loader cache
# may name a C library of the target's own installed on the host (libc6:arm64 and the like, of
# another version than the loader), which the loader would take, so the library path comes first.
find_program(CLASSTREE_QEMU qemu-s390x)
if(CLASSTREE_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CLASSTREE_QEMU} -L /usr/s390x-linux-gnu -E LD_LIBRARY_PATH=/lib)
endif()
