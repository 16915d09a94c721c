#pragma once

// The SSE2 primitives of the vector forms, which every x86-64 processor has and a 32-bit x86 one
// may have: 16-byte vectors in GCC and Clang vector extensions, and their masks as a map of bits.

#include "extract/lowest_bit.h"
#include "platform/platform.h"

#include <cstdint>
#include <emmintrin.h>

#ifdef VECTOR_FORM
#error "a translation unit holds the code of one form"
#endif
// The namespace of the form's code, and the instructions it may use; the form's file ends both.
#define VECTOR_FORM sse2
#define VECTOR_TARGET __attribute__((target("sse2")))

namespace scan::sse2 {

constexpr int width = 16;

// Comparisons take the load as a memory operand, which the processor fuses at no cost; kept in a
// register, on 32-bit x86, it saves QEMU a load a comparison but costs the hardware 1 %.
template <class vector> inline void heldInRegister(vector&) {}

} // namespace scan::sse2

#include "extract/vector_lanes.h"

namespace scan::sse2 {

inline bool runsHere() {
    return processorRuns(instructionSet::sse2);
}

// The masks of a window as a map: bit 16 k + i for byte i of mask k.
template <class... masks> VECTOR_TARGET inline windowMap bits(masks... m) {
    windowMap map = 0;
    int shift = 0;
    ((map |= windowMap{static_cast<unsigned>(_mm_movemask_epi8(__m128i(m)))} << shift, shift += 16),
     ...);
    return map;
}

// Whether any byte of the mask holds.
VECTOR_TARGET inline bool any(mask m) {
    return _mm_movemask_epi8(__m128i(m)) != 0;
}

} // namespace scan::sse2
