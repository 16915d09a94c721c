#pragma once

// The VSX form's primitives, for 64-bit little-endian POWER, whose every processor (POWER8 and
// later) has the vector-scalar instructions: 16-byte vectors in GCC and Clang vector extensions,
// and their masks as a map of bits, gathered from each half by a product.

#include "extract/lowest_bit.h"
#include "extract/vector_lanes.h"
#include "extract/vector_text_mode.h"
#include "platform/platform.h"

#include <algorithm>
#include <bit>

namespace scan {
namespace {

struct vsx {
    // Debian's ppc64el takes POWER8 as its base.
    static constexpr instructionSet instructions = instructionSet::base;
    static constexpr int width = 16;
    // A window and the vector after it, or a 64-byte step of the text-mode search, from the last
    // byte of the input; the copy writes a window past its end.
    static constexpr std::size_t readsPast = std::max(windowBytes + width, 64) - 1;
    using lanes = vectorLanes<width>;
    using bytes = lanes::bytes;
    using mask = lanes::mask;

    static_assert(std::endian::native == std::endian::little,
                  "the map takes byte i of a mask's half as the half's i-th lowest byte");

    // The top bit of each byte of `m`, bit i for byte i: the product gathers the top bits of a
    // half's eight bytes in its top byte with no carry between them. Under QEMU the program runs
    // in 0.73 of the time it takes when vbpermq gathers them.
    static windowMap gathered(mask m) {
        auto half = [](unsigned long long h) {
            return ((h & 0x8080808080808080u) * 0x0002040810204081u) >> 56;
        };
        return static_cast<windowMap>(half(static_cast<unsigned long long>(m[0])) |
                                      half(static_cast<unsigned long long>(m[1])) << 8);
    }

    // The masks of a window as a map: bit 16 k + i for byte i of mask k.
    template <class... masks> static windowMap bits(masks... m) {
        windowMap map = 0;
        int shift = 0;
        ((map |= gathered(m) << shift, shift += 16), ...);
        return map;
    }

    // Whether any byte of the mask holds.
    static bool any(mask m) { return (m[0] | m[1]) != 0; }

    static unsigned char* drop(unsigned char* out, const unsigned char* in, windowMap crs) {
        return dropByMoves(out, in, crs);
    }
};

} // namespace
} // namespace scan
