#pragma once

// The window classification of the AVX2 form: each map gives bit i for byte i of the 64 bytes at
// `p`, and may read the byte after them.

#include <cstdint>
#include <immintrin.h>

#define SEARCH_TARGET __attribute__((target("avx2")))

namespace avx2 {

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
SEARCH_TARGET inline __m256i codeEvents32(const unsigned char* p) {
    __m256i b = at(p);
    __m256i next = at(p + 1);
    __m256i nextSlash = is(next, '/');
    __m256i opens = _mm256_and_si256(is(b, '/'), _mm256_or_si256(nextSlash, is(next, '*')));
    __m256i carried = _mm256_or_si256(_mm256_or_si256(is(next, 'l'), is(next, 'c')), nextSlash);
    return _mm256_or_si256(_mm256_or_si256(opens, is(b, '"')),
                           _mm256_and_si256(is(b, 'c'), carried));
}

SEARCH_TARGET inline __m256i lineFeeds32(const unsigned char* p) {
    return is(at(p), '\n');
}

SEARCH_TARGET inline __m256i quotes32(const unsigned char* p) {
    return is(at(p), '"');
}

// The asterisk of each asterisk and slash.
SEARCH_TARGET inline __m256i commentEnds32(const unsigned char* p) {
    return _mm256_and_si256(is(at(p), '*'), is(at(p + 1), '/'));
}

// A carriage return or a 0x1A in the 32 bytes at `p`: the table, looked up by the low four bits,
// holds each of the two at its own place, and a byte equal to its entry is one of them.
SEARCH_TARGET inline __m256i textModeBytes32(const unsigned char* p) {
    const __m256i table =
        _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0x1A, -1, -1, '\r', -1, -1, -1, -1,
                         -1, -1, -1, -1, -1, -1, -1, -1, 0x1A, -1, -1, '\r', -1, -1);
    __m256i b = at(p);
    return _mm256_cmpeq_epi8(b, _mm256_shuffle_epi8(table, b));
}

SEARCH_TARGET inline std::uint64_t codeEvents(const unsigned char* p) {
    return bits(codeEvents32(p), codeEvents32(p + 32));
}

SEARCH_TARGET inline std::uint64_t lineFeeds(const unsigned char* p) {
    return bits(lineFeeds32(p), lineFeeds32(p + 32));
}

SEARCH_TARGET inline std::uint64_t quotes(const unsigned char* p) {
    return bits(quotes32(p), quotes32(p + 32));
}

SEARCH_TARGET inline std::uint64_t commentEnds(const unsigned char* p) {
    return bits(commentEnds32(p), commentEnds32(p + 32));
}

} // namespace avx2
