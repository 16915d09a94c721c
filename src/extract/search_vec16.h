#pragma once

// The window classification of the 16-byte forms, in GCC and Clang vector extensions, which
// compile to SSE2 on x86-64 and to NEON on AArch64. Each map gives bit i for byte i of the 64
// bytes at `p`, and may read the byte after them. The one part of each processor's own, `bits`,
// is defined by its header (bits_sse2.h, bits_neon.h), which the form's file includes.

#include "extract/scan_state.h"

#include <cstdint>
#include <cstring>

#define SEARCH_TARGET

namespace vec16 {

typedef unsigned char bytes __attribute__((vector_size(16)));
// A comparison gives -1 in each byte that holds and 0 in the others.
typedef signed char mask __attribute__((vector_size(16)));

// The four masks of 64 bytes as a map: bit 16 k + i for byte i of mask k.
inline std::uint64_t bits(mask m0, mask m1, mask m2, mask m3);

// Whether any byte of the mask holds.
inline bool any(mask m);

inline bytes at(const unsigned char* p) {
    bytes b;
    std::memcpy(&b, p, sizeof b);
    return b;
}

// What code waits for in the 16 bytes at `p`: a slash that opens a comment, a double quote, or a
// 'c' that the next byte may carry on into the keyword (an 'l', a 'c' or a slash).
inline mask codeEvents16(const unsigned char* p) {
    bytes b = at(p);
    bytes next = at(p + 1);
    mask nextSlash = next == '/';
    mask opens = (b == '/') & (nextSlash | (next == '*'));
    mask carried = (next == 'l') | (next == 'c') | nextSlash;
    return opens | (b == '"') | ((b == 'c') & carried);
}

inline mask lineFeeds16(const unsigned char* p) {
    return at(p) == '\n';
}

inline mask quotes16(const unsigned char* p) {
    return at(p) == '"';
}

// The asterisk of each asterisk and slash.
inline mask commentEnds16(const unsigned char* p) {
    return (at(p) == '*') & (at(p + 1) == '/');
}

inline mask carriageReturns16(const unsigned char* p) {
    return at(p) == '\r';
}

inline mask ctrlZs16(const unsigned char* p) {
    return at(p) == 0x1A;
}

inline mask textModeBytes16(const unsigned char* p) {
    bytes b = at(p);
    return (b == '\r') | (b == 0x1A);
}

template <mask (*classify)(const unsigned char*)> inline std::uint64_t map(const unsigned char* p) {
    return bits(classify(p), classify(p + 16), classify(p + 32), classify(p + 48));
}

// Whether `classify` marks any of the 64 bytes at `p`, without making their map.
template <mask (*classify)(const unsigned char*)> inline bool anyIn(const unsigned char* p) {
    return any(classify(p) | classify(p + 16) | classify(p + 32) | classify(p + 48));
}

inline std::uint64_t codeEvents(const unsigned char* p) {
    return map<codeEvents16>(p);
}

inline std::uint64_t lineFeeds(const unsigned char* p) {
    return map<lineFeeds16>(p);
}

inline std::uint64_t quotes(const unsigned char* p) {
    return map<quotes16>(p);
}

inline std::uint64_t commentEnds(const unsigned char* p) {
    return map<commentEnds16>(p);
}

// Whether the 64 bytes at `p` may hold a carriage return or a 0x1A: whether any lies in 0x0D to
// 0x1A, the range between the two, which text seldom holds otherwise.
inline bool mayHoldTextModeByte(const unsigned char* p) {
    // How far each byte lies above 0x0D, the bytes below it wrapping round to the top.
    bytes d0 = at(p) - 0x0D;
    bytes d1 = at(p + 16) - 0x0D;
    bytes d2 = at(p + 32) - 0x0D;
    bytes d3 = at(p + 48) - 0x0D;
    bytes low = d0 < d1 ? d0 : d1;
    bytes high = d2 < d3 ? d2 : d3;
    return any((low < high ? low : high) <= 0x1A - 0x0D);
}

// The first carriage return or 0x1A at or after `p`, or `end`; reads up to 63 bytes past `end`.
inline const unsigned char* findTextModeByte(const unsigned char* p, const unsigned char* end) {
    for (; p < end; p += 64) {
        if (__builtin_expect(!mayHoldTextModeByte(p), 1)) {
            continue;
        }
        if (std::uint64_t m = map<textModeBytes16>(p); m != 0) {
            const unsigned char* hit = p + __builtin_ctzll(m);
            return hit < end ? hit : end;
        }
    }
    return end;
}

// Copies as text mode delivers the bytes: carriage returns dropped, and nothing from a 0x1A on,
// which sets `ended`. Reads and writes up to 128 bytes past the ends.
inline unsigned char* copyTextMode(unsigned char* out, const unsigned char* in,
                                   const unsigned char* end, bool* ended) {
    while (end - in >= 64) {
        if (anyIn<ctrlZs16>(in)) {
            break;
        }
        std::uint64_t crs = map<carriageReturns16>(in);
        std::memcpy(out, in, 64);
        // Over each carriage return, in turn, goes what follows it.
        unsigned removed = 0;
        for (; crs != 0; crs &= crs - 1, ++removed) {
            unsigned k = static_cast<unsigned>(__builtin_ctzll(crs));
            std::memcpy(out + k - removed, in + k + 1, 64);
        }
        out += 64 - removed;
        in += 64;
    }
    return copyTextModePlain(out, in, end, ended);
}

} // namespace vec16
