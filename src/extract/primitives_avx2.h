#pragma once

// The AVX2 form's primitives: 32-byte vectors in GCC and Clang vector extensions, their masks as
// a map of bits, and carriage returns packed out by a byte shuffle.

#include "extract/lowest_bit.h"
#include "extract/vector_lanes.h"
#include "platform/platform.h"

#include <cstdint>
#include <immintrin.h>

namespace scan {
namespace {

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

constexpr packTable packs;

// On 32-bit x86 each vector is loaded once and compared in its register. Left to itself the
// compiler gives every comparison the load as a memory operand, which the processor fuses but
// QEMU carries out as a load of its own: so a 32-bit build runs a little faster natively and a
// tenth faster under QEMU. On x86-64 the scanner alone is a few per cent slower so.
struct inRegisterOn32Bits {
    template <class vector> static void keep(vector& v) {
        if constexpr (sizeof(void*) == 4) {
            asm("" : "+x"(v));
        }
    }
};

struct avx2 {
    static constexpr instructionSet instructions = instructionSet::avx2;
    static constexpr int width = 32;
    // A 128-byte step of the text-mode search from the last byte of the input, past a window and
    // the vector after it; the copy writes 8 bytes past its end.
    static constexpr std::size_t readsPast = 4 * width - 1;
    using lanes = vectorLanes<width, inRegisterOn32Bits>;
    using mask = lanes::mask;

    // The masks of a window as a map: bit 32 k + i for byte i of mask k.
    template <class... masks> static windowMap bits(masks... m) {
        windowMap map = 0;
        int shift = 0;
        ((map |= windowMap{static_cast<std::uint32_t>(_mm256_movemask_epi8(__m256i(m)))} << shift,
          shift += 32),
         ...);
        return map;
    }

    // Whether any byte of the mask holds: by its map, which the processor makes in one operation
    // where vptest takes two, and QEMU at a small part of the cost of a vptest that a branch
    // follows.
    static bool any(mask m) { return _mm256_movemask_epi8(__m256i(m)) != 0; }

    // The window at `in` less the bytes that `crs` marks, written to `out`, eight bytes at a time
    // by a shuffle from the table, with no branch on where the marks lie. Writes up to 8 bytes
    // past the end of the copy.
    static unsigned char* drop(unsigned char* out, const unsigned char* in, windowMap crs) {
        for (int group = 0; group < windowBytes / 8; ++group) {
            auto these = static_cast<unsigned>(crs >> (8 * group) & 0xFF);
            __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 8 * group));
            __m128i order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(packs.order[these]));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(eight, order));
            out += 8 - __builtin_popcount(these);
        }
        return out;
    }
};

} // namespace
} // namespace scan
