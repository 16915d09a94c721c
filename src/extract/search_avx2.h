#pragma once

// The searches of the vector form in AVX2, 64 bytes a step. Each may read up to 128 bytes past
// `end`, and takes the byte at `end` to be an 'l'.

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

// The first byte marked in `marks` of the 64 from `p`, but never beyond `end`.
inline const unsigned char* first(const unsigned char* p, std::uint64_t marks,
                                  const unsigned char* end) {
    const unsigned char* hit = p + __builtin_ctzll(marks);
    return hit < end ? hit : end;
}

SEARCH_TARGET inline const unsigned char* findByte(const unsigned char* p, const unsigned char* end,
                                                   char b) {
    for (; p < end; p += 64) {
        if (std::uint64_t m = bits(is(at(p), b), is(at(p + 32), b)); m != 0) {
            return first(p, m, end);
        }
    }
    return end;
}

// A slash, a double quote, or a 'c' that the next byte may carry on into a keyword match.
SEARCH_TARGET inline __m256i codeEvents(const unsigned char* p) {
    __m256i b = at(p);
    __m256i next = at(p + 1);
    __m256i carried = _mm256_or_si256(_mm256_or_si256(is(next, 'l'), is(next, 'c')), is(next, '/'));
    return _mm256_or_si256(_mm256_or_si256(is(b, '/'), is(b, '"')),
                           _mm256_and_si256(is(b, 'c'), carried));
}

SEARCH_TARGET inline const unsigned char* findCodeEvent(const unsigned char* p,
                                                        const unsigned char* end) {
    for (; p < end; p += 64) {
        if (std::uint64_t m = bits(codeEvents(p), codeEvents(p + 32)); m != 0) {
            return first(p, m, end);
        }
    }
    return end;
}

// An asterisk with a slash right after it.
SEARCH_TARGET inline __m256i commentEnds(const unsigned char* p) {
    return _mm256_and_si256(is(at(p), '*'), is(at(p + 1), '/'));
}

SEARCH_TARGET inline const unsigned char* findCommentEnd(const unsigned char* p,
                                                         const unsigned char* end) {
    for (; p < end; p += 64) {
        if (std::uint64_t m = bits(commentEnds(p), commentEnds(p + 32)); m != 0) {
            return first(p, m, end);
        }
    }
    return end;
}

} // namespace search
