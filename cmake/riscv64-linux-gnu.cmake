# Cross build for 64-bit RISC-V Linux (Debian's riscv64); the tests run under qemu-riscv64.
set(classtree_triple riscv64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(CLASSTREE_DEBIAN_ARCHITECTURE riscv64)
set(classtree_qemu qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
