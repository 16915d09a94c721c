#pragma once

// The classification of the vector form in AVX2, 64 bytes at a time. It may read up to 128 bytes
// past `end`, and takes the byte at `end` to be an 'l'.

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

// Where, in the 64 bytes from `base` that lie before `end`, are the bytes that each state of the
// scan waits for. The bytes are classified once for every state, so that a change of state
// within the 64 bytes takes only bit operations.
struct window {
    std::uint64_t lineStarts; // a slash followed by a slash
    // A double quote, a slash followed by an asterisk, or a 'c' followed by an 'l', a 'c' or a
    // slash: what code waits for besides line comments.
    std::uint64_t others;
    std::uint64_t lineFeeds;
    std::uint64_t quotes;
    std::uint64_t commentEnds; // an asterisk followed by a slash
};

struct halfWindow {
    unsigned lineStarts, others, lineFeeds, quotes, commentEnds;
};

SEARCH_TARGET inline halfWindow classifyHalf(const unsigned char* p) {
    __m256i b = at(p);
    __m256i next = at(p + 1);
    __m256i slash = is(b, '/');
    __m256i quote = is(b, '"');
    __m256i nextSlash = is(next, '/');
    __m256i carried = _mm256_or_si256(_mm256_or_si256(is(next, 'l'), is(next, 'c')), nextSlash);
    __m256i others = _mm256_or_si256(_mm256_or_si256(quote, _mm256_and_si256(slash, is(next, '*'))),
                                     _mm256_and_si256(is(b, 'c'), carried));
    __m256i commentEnd = _mm256_and_si256(is(b, '*'), nextSlash);
    return {static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(slash, nextSlash))),
            static_cast<unsigned>(_mm256_movemask_epi8(others)),
            static_cast<unsigned>(_mm256_movemask_epi8(is(b, '\n'))),
            static_cast<unsigned>(_mm256_movemask_epi8(quote)),
            static_cast<unsigned>(_mm256_movemask_epi8(commentEnd))};
}

SEARCH_TARGET inline window classify(const unsigned char* base, const unsigned char* end) {
    halfWindow low = classifyHalf(base);
    halfWindow high = classifyHalf(base + 32);
    std::uint64_t inside =
        end - base >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << (end - base)) - 1;
    return {(low.lineStarts | std::uint64_t{high.lineStarts} << 32) & inside,
            (low.others | std::uint64_t{high.others} << 32) & inside,
            (low.lineFeeds | std::uint64_t{high.lineFeeds} << 32) & inside,
            (low.quotes | std::uint64_t{high.quotes} << 32) & inside,
            (low.commentEnds | std::uint64_t{high.commentEnds} << 32) & inside};
}

} // namespace search
