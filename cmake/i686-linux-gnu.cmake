# Cross build for 32-bit x86 Linux (i686) with Debian's cross compiler; the tests run under QEMU
# user mode.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L points the emulator at the target's loader and shared libraries. The host's loader cache
# names the host's own 32-bit C library (libc6-i386), which the loader would take, however its
# version differs from the loader's, so the library path is given first.
find_program(CLASSTREE_QEMU qemu-i386)
if(CLASSTREE_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CLASSTREE_QEMU} -L /usr/i686-linux-gnu -E LD_LIBRARY_PATH=/lib)
endif()
