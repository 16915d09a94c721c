#pragma once

// The primitives of the word form, for every processor: the machine's word as a vector of its
// bytes, compared by bit arithmetic whose carries and borrows are kept from changing any byte's
// result, and loaded only from addresses that are multiples of its size, which every processor
// loads in one instruction.

#include "extract/lowest_bit.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#ifdef VECTOR_FORM
#error "a translation unit holds the code of one form"
#endif
// The namespace of the form's code, and the instructions it may use; the form's file ends both.
#define VECTOR_FORM word
#define VECTOR_TARGET

namespace scan::word {

// The machine's word: 64 bits, or 32 on a 32-bit processor.
using bytes = std::uintptr_t;

constexpr int width = sizeof(bytes);
static_assert(width == 4 || width == 8);

constexpr std::size_t loadAlignment = width;
// Each comparison costs a few operations a word, more than a stop of the code search.
constexpr bool coarseCodeStops = true;

// The word with `c` in every byte.
constexpr bytes every(unsigned char c) {
    return ~bytes{0} / 0xFF * c;
}

constexpr bytes low7 = every(0x7F);
constexpr bytes top = every(0x80);

// A comparison's result, held as its complement in the top bit of each byte: set where the
// comparison fails. The other bits are of no meaning; they never reach a top bit, as masks are
// only combined bit by bit and moved by whole bytes.
struct mask {
    bytes fails;
};

// Where either holds, where both hold.
[[gnu::always_inline]] inline mask operator|(mask a, mask b) {
    return {a.fails & b.fails};
}
[[gnu::always_inline]] inline mask operator&(mask a, mask b) {
    return {a.fails | b.fails};
}

inline bool runsHere() {
    return true;
}

// The bytes in memory order, byte i of memory in bits 8 i to 8 i + 7, whatever the processor's
// byte order.
[[gnu::always_inline]] inline bytes load(const unsigned char* p) {
    bytes b;
    std::memcpy(&b, __builtin_assume_aligned(p, width), sizeof b);
    if constexpr (std::endian::native == std::endian::big) {
        b = sizeof b == 8 ? __builtin_bswap64(b) : __builtin_bswap32(static_cast<std::uint32_t>(b));
    }
    return b;
}

// The bytes of `b` equal to `c`. In each byte of `b ^ c` the top bit is set, or the low seven
// bits carry into it, exactly where the byte is not 0, and no carry leaves a byte. The low seven
// bits of `b`, and for a byte below 0x80 its top bits, serve every comparison of `b`.
[[gnu::always_inline]] inline mask equal(bytes b, unsigned char c) {
    return {(((b & low7) ^ every(c & 0x7F)) + low7) | (b ^ every(c & 0x80))};
}

// The bytes of the word at `p` whose next byte is `c`: those of the word itself after the first,
// and the first of the word after it.
[[gnu::always_inline]] inline mask equalNext(const unsigned char* p, unsigned char c) {
    return {equal(load(p), c).fails >> 8 | equal(load(p + width), c).fails << (8 * width - 8)};
}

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

[[gnu::always_inline]] inline mask someBetween(bytes v0, bytes v1, bytes v2, bytes v3,
                                               unsigned char low, unsigned char high) {
    return {outsideRange(v0, low, high) & outsideRange(v1, low, high) &
            outsideRange(v2, low, high) & outsideRange(v3, low, high)};
}

// The top bits of the bytes where `m` fails, bit i for byte i, in the top bits of the word: the
// product gathers the top bit of each byte there with no carry between them.
[[gnu::always_inline]] inline bytes gatheredFailures(mask m) {
    bytes fails = m.fails & top;
    return width == 8 ? fails * static_cast<bytes>(0x0002040810204081u) : fails * 0x00204081u;
}

// The map of the bytes where the masks hold: the complement of where they fail.
template <class... masks> [[gnu::always_inline]] inline windowMap bits(masks... m) {
    static_assert(sizeof...(m) * width == windowBytes);
    windowMap failures = 0;
    int shift = 0;
    ((failures |= windowMap{gatheredFailures(m) >> (8 * width - width)} << shift, shift += width),
     ...);
    return ~failures;
}

[[gnu::always_inline]] inline bool any(mask m) {
    return (~m.fails & top) != 0;
}

} // namespace scan::word
