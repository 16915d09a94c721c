# Cross build for 32-bit ARM Linux, ARMv5TE with software floating point (Debian's armel);
# the tests run under qemu-arm.
set(classtree_triple arm-linux-gnueabi)
set(CMAKE_SYSTEM_PROCESSOR armv5te)
set(CLASSTREE_DEBIAN_ARCHITECTURE armel)
set(classtree_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
