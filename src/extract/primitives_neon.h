#pragma once

// The NEON form's primitives, on AArch64, where every processor has NEON, and on 32-bit ARM,
// where the system tells whether it has: 16-byte vectors in GCC and Clang vector extensions, and
// their masks as a map of bits.

#include "extract/lowest_bit.h"
#include "extract/vector_lanes.h"
#include "extract/vector_text_mode.h"
#include "platform/platform.h"

#include <algorithm>
#include <arm_neon.h>

namespace scan {
namespace {

struct neon {
    static constexpr instructionSet instructions = instructionSet::neon;
    static constexpr int width = 16;
    // A window and the vector after it, or a 64-byte step of the text-mode search, from the last
    // byte of the input; the copy writes a window past its end.
    static constexpr std::size_t readsPast = std::max(windowBytes + width, 64) - 1;
    // Comparisons take their vectors from registers already.
    using lanes = vectorLanes<width>;
    using mask = lanes::mask;

    // The masks of a window as a map: bit 16 k + i for byte i of mask k. Each byte of a mask keeps
    // the weight of its place among eight, and pairwise sums fold the weights of eight bytes into
    // one byte of the map, which is read as a number from its lowest lane: bytes 0 to 7 in order
    // on the little-endian ARM that Debian builds.
#if defined(__aarch64__)
    // A window of 64 bytes.
    static windowMap bits(mask m0, mask m1, mask m2, mask m3) {
        const uint8x16_t weight = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
        uint8x16_t low =
            vpaddq_u8(vandq_u8(uint8x16_t(m0), weight), vandq_u8(uint8x16_t(m1), weight));
        uint8x16_t high =
            vpaddq_u8(vandq_u8(uint8x16_t(m2), weight), vandq_u8(uint8x16_t(m3), weight));
        uint8x16_t sums = vpaddq_u8(low, high);
        sums = vpaddq_u8(sums, sums);
        return vgetq_lane_u64(vreinterpretq_u64_u8(sums), 0);
    }
#else
    // A window of 32 bytes, folded by 8-byte halves, as 32-bit ARM has no pairwise sum of
    // 16-byte vectors.
    static windowMap bits(mask m0, mask m1) {
        const uint8x16_t weight = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
        auto halves = [&weight](mask m) {
            uint8x16_t w = vandq_u8(uint8x16_t(m), weight);
            return vpadd_u8(vget_low_u8(w), vget_high_u8(w));
        };
        uint8x8_t sums = vpadd_u8(halves(m0), halves(m1));
        return vget_lane_u32(vreinterpret_u32_u8(vpadd_u8(sums, sums)), 0);
    }
#endif

    // Whether any byte of the mask holds.
    static bool any(mask m) {
        uint64x2_t halves = uint64x2_t(m);
        return (vgetq_lane_u64(halves, 0) | vgetq_lane_u64(halves, 1)) != 0;
    }

    static unsigned char* drop(unsigned char* out, const unsigned char* in, windowMap crs) {
        return dropByMoves(out, in, crs);
    }
};

} // namespace
} // namespace scan
