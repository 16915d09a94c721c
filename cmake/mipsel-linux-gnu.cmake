# Cross build for 32-bit little-endian MIPS Linux (Debian's mipsel); the tests run under
# qemu-mipsel.
set(classtree_triple mipsel-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(CLASSTREE_DEBIAN_ARCHITECTURE mipsel)
set(classtree_qemu qemu-mipsel)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
