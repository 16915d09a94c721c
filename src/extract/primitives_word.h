#pragma once

// The word form's primitives, for every processor: the machine's word as a vector of its bytes,
// compared by bit arithmetic whose carries and borrows are kept from changing any byte's result,
// and loaded only from addresses that are multiples of its size, which every processor loads in
// one instruction.

#include "extract/lowest_bit.h"
#include "extract/vector_text_mode.h"
#include "platform/platform.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace scan {
namespace {
namespace wordBits {

// The machine's word: 64 bits, or 32 on a 32-bit processor.
using bytes = std::uintptr_t;
constexpr int width = sizeof(bytes);
static_assert(width == 4 || width == 8);

// The word with `c` in every byte.
constexpr bytes every(unsigned char c) {
    return ~bytes{0} / 0xFF * c;
}

constexpr bytes low7 = every(0x7F);
constexpr bytes top = every(0x80);

// Where a byte of `b` lies from `low` to `high`, for `low` above 0 and `high` below 0x7F, as a
// comparison's result: the top bit of each byte clear where `b - (low - 1)` does not wrap round
// and `b + (0x7E - high)` stays below 0x80. Carries and borrows cross from byte to byte, but
// each moves a byte by one at most, so a byte in the range always holds, and a byte outside
// `low - 1` to `high + 1` never does.
[[gnu::always_inline]] constexpr bytes outsideRange(bytes b, unsigned char low,
                                                    unsigned char high) {
    return (b - every(static_cast<unsigned char>(low - 1))) |
           (b + every(static_cast<unsigned char>(0x7E - high)));
}

// Each byte value after a byte that borrows, one that carries, and ones that do neither.
constexpr bool rangeHoldsEveryByte(unsigned char low, unsigned char high) {
    for (int v = 0; v < 256; ++v) {
        for (int before : {0x00, 0x0B, 0x80, 0xFF}) {
            bytes b = static_cast<bytes>(v) << 8 | static_cast<bytes>(before);
            bool held = (outsideRange(b, low, high) >> 8 & 0x80) == 0;
            bool inside = v >= low && v <= high;
            bool near = v >= low - 1 && v <= high + 1;
            if ((inside && !held) || (held && !near)) {
                return false;
            }
        }
    }
    return true;
}

static_assert(rangeHoldsEveryByte(0x0D, 0x1A) && rangeHoldsEveryByte(0x01, 0x7E) &&
              rangeHoldsEveryByte(0x40, 0x40));

} // namespace wordBits

struct word {
    static constexpr instructionSet instructions = instructionSet::base;
    static constexpr int width = wordBits::width;
    // A window and the word after it, or a 64-byte step of the text-mode search, from the last
    // byte of the input; the copy writes a window past its end.
    static constexpr std::size_t readsPast = std::max(windowBytes + width, 64) - 1;

    struct lanes {
        using bytes = wordBits::bytes;

        // A comparison's result, held as its complement in the top bit of each byte: set where the
        // comparison fails. The other bits are of no meaning; they never reach a top bit, as masks
        // are only combined bit by bit and moved by whole bytes.
        struct mask {
            bytes fails;

            // Where either holds, where both hold.
            [[gnu::always_inline]] friend mask operator|(mask a, mask b) {
                return {a.fails & b.fails};
            }
            [[gnu::always_inline]] friend mask operator&(mask a, mask b) {
                return {a.fails | b.fails};
            }
        };

        static constexpr std::size_t loadAlignment = width;
        // Each comparison costs a few operations a word, more than a stop of the code search.
        static constexpr bool coarseCodeStops = true;

        // The bytes in memory order, byte i of memory in bits 8 i to 8 i + 7, whatever the
        // processor's byte order.
        [[gnu::always_inline]] static bytes load(const unsigned char* p) {
            bytes b;
            std::memcpy(&b, __builtin_assume_aligned(p, width), sizeof b);
            if constexpr (std::endian::native == std::endian::big) {
                b = sizeof b == 8 ? __builtin_bswap64(b)
                                  : __builtin_bswap32(static_cast<std::uint32_t>(b));
            }
            return b;
        }

        // The bytes of `b` equal to `c`. In each byte of `b ^ c` the top bit is set, or the low
        // seven bits carry into it, exactly where the byte is not 0, and no carry leaves a byte.
        // The low seven bits of `b`, and for a byte below 0x80 its top bits, serve every comparison
        // of `b`.
        [[gnu::always_inline]] static mask equal(bytes b, unsigned char c) {
            return {(((b & wordBits::low7) ^ wordBits::every(c & 0x7F)) + wordBits::low7) |
                    (b ^ wordBits::every(c & 0x80))};
        }

        // The bytes of the word at `p` whose next byte is `c`: those of the word itself after the
        // first, and the first of the word after it.
        [[gnu::always_inline]] static mask equalNext(const unsigned char* p, unsigned char c) {
            return {equal(load(p), c).fails >> 8 | equal(load(p + width), c).fails
                                                       << (8 * width - 8)};
        }

        [[gnu::always_inline]] static mask someBetween(bytes v0, bytes v1, bytes v2, bytes v3,
                                                       unsigned char low, unsigned char high) {
            return {wordBits::outsideRange(v0, low, high) & wordBits::outsideRange(v1, low, high) &
                    wordBits::outsideRange(v2, low, high) & wordBits::outsideRange(v3, low, high)};
        }
    };
    using mask = lanes::mask;

    // The top bits of the bytes where `m` fails, bit i for byte i, in the top bits of the word: the
    // product gathers the top bit of each byte there with no carry between them.
    [[gnu::always_inline]] static wordBits::bytes gatheredFailures(mask m) {
        wordBits::bytes fails = m.fails & wordBits::top;
        return width == 8 ? fails * static_cast<wordBits::bytes>(0x0002040810204081u)
                          : fails * 0x00204081u;
    }

    // The map of the bytes where the masks hold: the complement of where they fail.
    template <class... masks> [[gnu::always_inline]] static windowMap bits(masks... m) {
        static_assert(sizeof...(m) * width == windowBytes);
        windowMap failures = 0;
        int shift = 0;
        ((failures |= windowMap{gatheredFailures(m) >> (8 * width - width)} << shift,
          shift += width),
         ...);
        return ~failures;
    }

    [[gnu::always_inline]] static bool any(mask m) { return (~m.fails & wordBits::top) != 0; }

    static unsigned char* drop(unsigned char* out, const unsigned char* in, windowMap crs) {
        return dropByMoves(out, in, crs);
    }
};

} // namespace
} // namespace scan
