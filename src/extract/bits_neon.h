#pragma once

// The map of four 16-byte masks on NEON, for the 16-byte forms' classification.

#include "extract/search_vec16.h"

#include <arm_neon.h>

// Each byte of a mask keeps the weight of its place among eight, and pairwise sums fold the
// weights of eight bytes into one byte of the map. The map is read as a number from its lowest
// lane, which holds bytes 0 to 7 in order on the little-endian AArch64 that CMake builds this for.
inline std::uint64_t vec16::bits(mask m0, mask m1, mask m2, mask m3) {
    const uint8x16_t weight = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    uint8x16_t low = vpaddq_u8(vandq_u8(uint8x16_t(m0), weight), vandq_u8(uint8x16_t(m1), weight));
    uint8x16_t high = vpaddq_u8(vandq_u8(uint8x16_t(m2), weight), vandq_u8(uint8x16_t(m3), weight));
    uint8x16_t sums = vpaddq_u8(low, high);
    sums = vpaddq_u8(sums, sums);
    return vgetq_lane_u64(vreinterpretq_u64_u8(sums), 0);
}

inline bool vec16::any(mask m) {
    uint64x2_t halves = vreinterpretq_u64_s8(m);
    return (vgetq_lane_u64(halves, 0) | vgetq_lane_u64(halves, 1)) != 0;
}
