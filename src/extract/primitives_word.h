#pragma once

// The primitives of the word form, for every processor: the machine's word as a vector of its
// bytes, compared by carry-free bit tricks, and loaded only from addresses that are multiples of
// its size, which every processor loads in one instruction.

#include "extract/lowest_bit.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// The top bit of each byte of `b` that lies from `low` to `high`, for `low` above 0 and `high`
// below 0x80, with the other bits of no meaning: with the top bits cleared no carry or borrow
// leaves a byte.
[[gnu::always_inline]] constexpr bytes between(bytes b, unsigned char low, unsigned char high) {
    bytes seven = b & low7;
    return (every(static_cast<unsigned char>(0x7F + high + 1)) - seven) & ~b &
           (seven + every(static_cast<unsigned char>(0x7F - (low - 1))));
}

static_assert((between(every(0x0D), 0x0D, 0x1A) & top) == top &&
              (between(every(0x1A), 0x0D, 0x1A) & top) == top &&
              (between(every(0x0C), 0x0D, 0x1A) & top) == 0 &&
              (between(every(0x1B), 0x0D, 0x1A) & top) == 0 &&
              (between(every(0x8D), 0x0D, 0x1A) & top) == 0);

[[gnu::always_inline]] inline mask someBetween(bytes v0, bytes v1, bytes v2, bytes v3,
                                               unsigned char low, unsigned char high) {
    return {~(between(v0, low, high) | between(v1, low, high) | between(v2, low, high) |
              between(v3, low, high))};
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
