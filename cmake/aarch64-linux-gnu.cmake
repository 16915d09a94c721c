# Cross build for 64-bit ARM Linux (Debian's arm64); the tests run under qemu-aarch64.
set(classtree_triple aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CLASSTREE_DEBIAN_ARCHITECTURE arm64)
set(classtree_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
