# Cross build for 64-bit little-endian MIPS Linux (Debian's mips64el); the tests run under
# qemu-mips64el.
set(classtree_triple mips64el-linux-gnuabi64)
set(CMAKE_SYSTEM_PROCESSOR mips64el)
set(CLASSTREE_DEBIAN_ARCHITECTURE mips64el)
set(classtree_qemu qemu-mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
