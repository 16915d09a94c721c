# Cross build for 64-bit little-endian POWER Linux (Debian's ppc64el); the tests run under
# qemu-ppc64le.
set(classtree_triple powerpc64le-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR powerpc64le)
set(CLASSTREE_DEBIAN_ARCHITECTURE ppc64el)
set(classtree_qemu qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
