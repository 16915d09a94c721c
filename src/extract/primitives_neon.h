#pragma once

// The NEON primitives of the vector forms, which every AArch64 processor has: 16-byte vectors in
// GCC and Clang vector extensions, and their masks as a map of bits.

#include "extract/lowest_bit.h"
#include "platform/platform.h"

#include <arm_neon.h>
#include <cstdint>

#ifdef VECTOR_FORM
#error "a translation unit holds the code of one form"
#endif
// The namespace of the form's code, and the instructions it may use; the form's file ends both.
#define VECTOR_FORM neon
#define VECTOR_TARGET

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

// The masks of a window, 64 bytes on AArch64, as a map: bit 16 k + i for byte i of mask k. Each
// byte of a mask keeps the weight of its place among eight, and pairwise sums fold the weights of
// eight bytes into one byte of the map. The map is read as a number from its lowest lane, which
// holds bytes 0 to 7 in order on the little-endian AArch64 that CMake builds this for.
inline windowMap bits(mask m0, mask m1, mask m2, mask m3) {
    const uint8x16_t weight = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    uint8x16_t low = vpaddq_u8(vandq_u8(uint8x16_t(m0), weight), vandq_u8(uint8x16_t(m1), weight));
    uint8x16_t high = vpaddq_u8(vandq_u8(uint8x16_t(m2), weight), vandq_u8(uint8x16_t(m3), weight));
    uint8x16_t sums = vpaddq_u8(low, high);
    sums = vpaddq_u8(sums, sums);
    return vgetq_lane_u64(vreinterpretq_u64_u8(sums), 0);
}

// Whether any byte of the mask holds.
inline bool any(mask m) {
    uint64x2_t halves = uint64x2_t(m);
    return (vgetq_lane_u64(halves, 0) | vgetq_lane_u64(halves, 1)) != 0;
}

} // namespace scan::neon
