# Cross build for 32-bit x86 Linux, i686 (Debian's i386); the tests run under qemu-i386.
set(classtree_triple i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CLASSTREE_DEBIAN_ARCHITECTURE i386)
set(classtree_qemu qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
