# Cross build for 32-bit ARM Linux, ARMv7 with hardware floating point (Debian's armhf);
# the tests run under qemu-arm.
set(classtree_triple arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR armv7)
set(CLASSTREE_DEBIAN_ARCHITECTURE armhf)
set(classtree_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
