# Cross build for IBM Z Linux, big-endian (Debian's s390x); the tests run under qemu-s390x.
set(classtree_triple s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CLASSTREE_DEBIAN_ARCHITECTURE s390x)
set(classtree_qemu qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
