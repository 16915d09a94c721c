#pragma once

// The AVX2 primitives of the vector forms: 32-byte vectors in GCC and Clang vector extensions,
// their masks as a map of bits, and carriage returns packed out by a byte shuffle.

#include "extract/lowest_bit.h"
#include "platform/platform.h"

#include <cstdint>
#include <immintrin.h>

#ifdef VECTOR_FORM
#error "a translation unit holds the code of one form"
#endif
// The namespace of the form's code, and the instructions it may use; the form's file ends both.
#define VECTOR_FORM avx2
#define VECTOR_TARGET __attribute__((target("avx2")))

namespace scan::avx2 {

constexpr int width = 32;

// On 32-bit x86 each vector is loaded once and compared in its register. Left to itself the
// compiler gives every comparison the load as a memory operand, which the processor fuses but
// QEMU carries out as a load of its own: so a 32-bit build runs a little faster natively and a
// tenth faster under QEMU. On x86-64 the scanner alone is a few per cent slower so.
template <class vector> VECTOR_TARGET inline void heldInRegister(vector& v) {
    if constexpr (sizeof(void*) == 4) {
        asm("" : "+x"(v));
    }
}

} // namespace scan::avx2

#include "extract/vector_lanes.h"

namespace scan::avx2 {

inline bool runsHere() {
    return processorRuns(instructionSet::avx2);
}

// The masks of a window as a map: bit 32 k + i for byte i of mask k.
template <class... masks> VECTOR_TARGET inline windowMap bits(masks... m) {
    windowMap map = 0;
    int shift = 0;
    ((map |= windowMap{static_cast<std::uint32_t>(_mm256_movemask_epi8(__m256i(m)))} << shift,
      shift += 32),
     ...);
    return map;
}

// Whether any byte of the mask holds: by its map, which the processor makes in one operation
// where vptest takes two, and QEMU at a small part of the cost of a vptest that a branch follows.
VECTOR_TARGET inline bool any(mask m) {
    return _mm256_movemask_epi8(__m256i(m)) != 0;
}

// For each set of carriage returns among eight bytes (bit i for byte i), the shuffle that packs
// the other bytes to the front, in order.
struct packTable {
    alignas(8) unsigned char order[256][8];

    constexpr packTable() : order() {
        for (unsigned crs = 0; crs < 256; ++crs) {
            unsigned kept = 0;
            for (unsigned i = 0; i < 8; ++i) {
                if ((crs & 1u << i) == 0) {
                    order[crs][kept++] = static_cast<unsigned char>(i);
                }
            }
            for (; kept < 8; ++kept) {
                order[crs][kept] = 0x80;
            }
        }
    }
};

inline constexpr packTable packs;

// The window at `in` less the bytes that `crs` marks, written to `out`, eight bytes at a time by
// a shuffle from the table, with no branch on where the marks lie. Writes up to 8 bytes past the
// end of the copy.
VECTOR_TARGET inline unsigned char* dropByShuffle(unsigned char* out, const unsigned char* in,
                                                  windowMap crs) {
    for (int group = 0; group < windowBytes / 8; ++group) {
        auto these = static_cast<unsigned>(crs >> (8 * group) & 0xFF);
        __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 8 * group));
        __m128i order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(packs.order[these]));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(eight, order));
        out += 8 - __builtin_popcount(these);
    }
    return out;
}

} // namespace scan::avx2
