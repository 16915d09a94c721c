#pragma once

// The lowest set bit of a 64-bit map, in as few instructions as the processor allows: the
// compiler's own count is a call into its library on 32-bit processors and on RISC-V without the
// bit-manipulation instructions.

#include <cstdint>

namespace scan {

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
inline int lowestBit(std::uint64_t m) {
    if constexpr (sizeof(void*) < 8) {
        auto low = static_cast<std::uint32_t>(m);
        auto high = static_cast<std::uint32_t>(m >> 32);
        return (low != 0 ? 0 : 32) + __builtin_ctz(low != 0 ? low : high);
    } else if constexpr (countsBitsInSoftware) {
        return bitNumbers.at[((m & (~m + 1)) * deBruijn) >> 58];
    } else {
        return __builtin_ctzll(m);
    }
}

} // namespace scan
