#pragma once

// The SSE2 form's primitives, which every x86-64 processor has and a 32-bit x86 one may have:
// 16-byte vectors in GCC and Clang vector extensions, and their masks as a map of bits.

#include "extract/lowest_bit.h"
#include "extract/vector_lanes.h"
#include "extract/vector_text_mode.h"
#include "platform/platform.h"

#include <algorithm>
#include <emmintrin.h>

namespace scan {
namespace {

struct sse2 {
    static constexpr instructionSet instructions = instructionSet::sse2;
    static constexpr int width = 16;
    // A window and the vector after it, or a 64-byte step of the text-mode search, from the last
    // byte of the input; the copy writes a window past its end.
    static constexpr std::size_t readsPast = std::max(windowBytes + width, 64) - 1;
    // Comparisons take the load as a memory operand, which the processor fuses at no cost; kept
    // in a register, on 32-bit x86, it saves QEMU a load a comparison but costs the hardware 1 %.
    using lanes = vectorLanes<width>;
    using mask = lanes::mask;

    // The masks of a window as a map: bit 16 k + i for byte i of mask k.
    template <class... masks> static windowMap bits(masks... m) {
        windowMap map = 0;
        int shift = 0;
        ((map |= windowMap{static_cast<unsigned>(_mm_movemask_epi8(__m128i(m)))} << shift,
          shift += 16),
         ...);
        return map;
    }

    // Whether any byte of the mask holds.
    static bool any(mask m) { return _mm_movemask_epi8(__m128i(m)) != 0; }

    static unsigned char* drop(unsigned char* out, const unsigned char* in, windowMap crs) {
        return dropByMoves(out, in, crs);
    }
};

} // namespace
} // namespace scan
