#pragma once

// The NEON primitives of the vector forms on 32-bit ARM, where NEON is optional and the system
// tells whether the processor has it (processor_arm_linux.cpp): 16-byte vectors in GCC and Clang
// vector extensions, and their masks as a map of bits.

#include "extract/lowest_bit.h"
#include "platform/platform.h"

#include <arm_neon.h>
#include <cstdint>

#ifdef VECTOR_FORM
#error "a translation unit holds the code of one form"
#endif
// The namespace of the form's code, and the instructions it may use; the form's file ends both.
#define VECTOR_FORM neon
#define VECTOR_TARGET __attribute__((target("fpu=neon")))

namespace scan::neon {

constexpr int width = 16;

// Comparisons take their vectors from registers already.
template <class vector> inline void heldInRegister(vector&) {}

} // namespace scan::neon

#include "extract/vector_lanes.h"

namespace scan::neon {

inline bool runsHere() {
    return processorRuns(instructionSet::neon);
}

// The masks of a window, 32 bytes on 32-bit ARM, as a map: bit 16 k + i for byte i of mask k.
// Each byte of a mask keeps the weight of its place among eight, and pairwise sums of 8-byte
// halves fold the weights of eight bytes into one byte of the map, which is read from its lowest
// bytes on the little-endian ARM that Debian builds.
VECTOR_TARGET inline windowMap bits(mask m0, mask m1) {
    const uint8x16_t weight = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    auto halves = [&weight](mask m) VECTOR_TARGET {
        uint8x16_t w = vandq_u8(uint8x16_t(m), weight);
        return vpadd_u8(vget_low_u8(w), vget_high_u8(w));
    };
    uint8x8_t sums = vpadd_u8(halves(m0), halves(m1));
    return vget_lane_u32(vreinterpret_u32_u8(vpadd_u8(sums, sums)), 0);
}

// Whether any byte of the mask holds.
VECTOR_TARGET inline bool any(mask m) {
    uint64x2_t halves = uint64x2_t(m);
    return (vgetq_lane_u64(halves, 0) | vgetq_lane_u64(halves, 1)) != 0;
}

} // namespace scan::neon
