#pragma once

// The searches of the vector form in AVX2, one for each state of the scan. Each may read up to
// 128 bytes past `end`, and takes the byte at `end` to be an 'l'.

#include <cstdint>
#include <immintrin.h>

#define SEARCH_TARGET __attribute__((target("avx2")))

namespace search {

SEARCH_TARGET inline __m256i at(const unsigned char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

SEARCH_TARGET inline __m256i is(__m256i bytes, char b) {
    return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(b));
}

SEARCH_TARGET inline std::uint64_t bits(__m256i low, __m256i high) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
}

// What code waits for in the 32 bytes at `p`: a slash that opens a comment, a double quote, or a
// 'c' that the next byte may carry on into the keyword (an 'l', a 'c' or a slash).
SEARCH_TARGET inline __m256i codeEvents(const unsigned char* p) {
    __m256i b = at(p);
    __m256i next = at(p + 1);
    __m256i nextSlash = is(next, '/');
    __m256i opens = _mm256_and_si256(is(b, '/'), _mm256_or_si256(nextSlash, is(next, '*')));
    __m256i carried = _mm256_or_si256(_mm256_or_si256(is(next, 'l'), is(next, 'c')), nextSlash);
    return _mm256_or_si256(_mm256_or_si256(opens, is(b, '"')),
                           _mm256_and_si256(is(b, 'c'), carried));
}

SEARCH_TARGET inline __m256i lineFeeds(const unsigned char* p) {
    return is(at(p), '\n');
}

SEARCH_TARGET inline __m256i quotes(const unsigned char* p) {
    return is(at(p), '"');
}

// The asterisk of each asterisk and slash.
SEARCH_TARGET inline __m256i commentEnds(const unsigned char* p) {
    return _mm256_and_si256(is(at(p), '*'), is(at(p + 1), '/'));
}

// The 64 bytes from `base` that lie before `end`, with the marks of each search worked out when
// it first looks at them, so that a change of state within them costs no new load.
struct window {
    const unsigned char* base;
    const unsigned char* end;
    std::uint64_t inside; // the bytes before end
    std::uint64_t marks[4];
    unsigned known;

    void moveTo(const unsigned char* b) {
        base = b;
        inside = end - b >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << (end - b)) - 1;
        known = 0;
    }
};

// The first byte at or after `p`, and before `w.end`, that `classify` marks, or `w.end`.
template <int which, __m256i (*classify)(const unsigned char*)>
SEARCH_TARGET inline const unsigned char* next(window& w, const unsigned char* p) {
    for (;;) {
        auto offset = static_cast<std::size_t>(p - w.base);
        if (offset >= 64) {
            w.moveTo(p);
            offset = 0;
        }
        if ((w.known & 1u << which) == 0) {
            w.marks[which] = bits(classify(w.base), classify(w.base + 32)) & w.inside;
            w.known |= 1u << which;
        }
        std::uint64_t m = w.marks[which] & ~std::uint64_t{0} << offset;
        if (m != 0) {
            return w.base + __builtin_ctzll(m);
        }
        if (w.end - w.base <= 64) {
            return w.end;
        }
        w.moveTo(w.base + 64);
        p = w.base;
    }
}

} // namespace search
