# What the cross builds for Debian's architectures share, included by each one's toolchain file
# (cmake/TRIPLE.cmake) once it has set classtree_triple, CMAKE_SYSTEM_PROCESSOR,
# CLASSTREE_DEBIAN_ARCHITECTURE and classtree_qemu. The compiler is Debian's g++-TRIPLE, and the
# tests run under QEMU user mode.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${classtree_triple}-gcc)
set(CMAKE_CXX_COMPILER ${classtree_triple}-g++)

# The cross compiler's own root, then the machine's, where Debian's multiarch puts the target's
# libraries (libstdc++6:ARCH in /usr/lib/TRIPLE).
set(CMAKE_FIND_ROOT_PATH /usr/${classtree_triple} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L points the emulator at the target's loader and shared libraries. The library path comes
# first: the loader would otherwise also take a C library of the target's architecture that is
# installed on the host (the host's 32-bit libc6-i386 that its loader cache names, or a multiarch
# libc6:ARCH in /lib/TRIPLE), of another version than the cross compiler's loader, and a forked
# child then hangs.
find_program(CLASSTREE_QEMU ${classtree_qemu})
if(CLASSTREE_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CLASSTREE_QEMU} -L /usr/${classtree_triple}
      -E LD_LIBRARY_PATH=/lib)
endif()
