#pragma once

// The maps of the vector searches, a bit for each byte of a window, and their lowest set bit in
// as few instructions as the processor allows: the compiler's own count of a 64-bit word is a
// call into its library on 32-bit processors and on RISC-V without the bit-manipulation
// instructions.

#include <cstdint>

namespace scan {

// A window's map fills a machine word, so that a 32-bit processor works each in one register.
using windowMap = std::uintptr_t;
constexpr int windowBytes = sizeof(windowMap) * 8;

// Internal, as everything a form's file compiles with its own instructions.
namespace {

#if defined(__riscv) && !defined(__riscv_zbb)
constexpr bool countsBitsInSoftware = true;
#else
constexpr bool countsBitsInSoftware = false;
#endif

// A de Bruijn sequence: the top six bits of its product with a single bit name that bit.
constexpr std::uint64_t deBruijn = 0x03f79d71b4cb0a89u;

struct bitTable {
    unsigned char at[64];

    constexpr bitTable() : at() {
        for (int i = 0; i < 64; ++i) {
            at[(deBruijn << i) >> 58] = static_cast<unsigned char>(i);
        }
    }
};

inline constexpr bitTable bitNumbers;

constexpr bool namesEveryBit() {
    for (int i = 0; i < 64; ++i) {
        if (bitNumbers.at[(deBruijn << i) >> 58] != i) {
            return false;
        }
    }
    return true;
}
static_assert(namesEveryBit(), "the sequence gives each single bit a place of its own");

// The number of the lowest set bit of `m`, which is not 0.
inline int lowestBit(windowMap m) {
    if constexpr (sizeof m < 8) {
        return __builtin_ctz(m);
    } else if constexpr (countsBitsInSoftware) {
        std::uint64_t bit = m & (~m + 1);
        return bitNumbers.at[(bit * deBruijn) >> 58];
    } else {
        return __builtin_ctzll(m);
    }
}

} // namespace
} // namespace scan
