/*
 * Searches source bytes for the next slash, quote or possible class keyword, for the end of a
 * comment, or for a byte that text mode treats specially. Each search has a byte loop that defines
 * the answer; on x86-64 with GCC or Clang, an AVX2 and an SSE2 form go through whole vectors while
 * enough bytes remain and leave the rest to that loop. The processor is examined once during
 * start-up, and the exported functions choose by the result. Each search returns the first match,
 * or `end` when there is none.
 */
#include "extract/event_search.h"

namespace {

// Needs p < end, as the first byte is read unchecked. The distance test stands before p[4] and
// p[5], so a 'c' with fewer than six bytes left is no event. The bytes between are not compared:
// "class " matches, and so does "cross ".
bool isEvent(const unsigned char* p, const unsigned char* end) {
    unsigned char b = *p;
    return b == '/' || b == '"' || (b == 'c' && end - p > 5 && p[4] == 's' && p[5] == ' ');
}

const unsigned char* findEventBytewise(const unsigned char* p, const unsigned char* end) {
    while (p < end && !isEvent(p, end)) {
        ++p;
    }
    return p;
}

// An asterisk in the last byte is not reported, since its slash would lie past `end`. Started on
// the asterisk of an opening pair that a slash follows, the search matches at once, so it has to
// begin after the opening pair.
const unsigned char* findCommentEndBytewise(const unsigned char* p, const unsigned char* end) {
    for (; end - p >= 2; ++p) {
        if (p[0] == '*' && p[1] == '/') {
            return p;
        }
    }
    return end;
}

const unsigned char* findTextModeByteBytewise(const unsigned char* p, const unsigned char* end) {
    while (p < end && *p != '\r' && *p != 0x1A) {
        ++p;
    }
    return p;
}

} // namespace

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

namespace {

// Lane k of the three loads of a half holds the bytes at k, k + 4 and k + 5, so combining their
// comparisons tests 32 keyword starts at once.
__attribute__((target("avx2"))) const unsigned char* findEventAvx2(const unsigned char* p,
                                                                   const unsigned char* end) {
    const __m256i slash = _mm256_set1_epi8('/');
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i letterC = _mm256_set1_epi8('c');
    const __m256i letterS = _mm256_set1_epi8('s');
    const __m256i space = _mm256_set1_epi8(' ');
    // Each step also reads 5 bytes beyond its own for the 's' and the space.
    while (end - p >= 64 + 5) {
        __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4));
        __m256i sp0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 5));
        __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 36));
        // The furthest load of a step: bytes 37 to 68 from `p`, the last of the 69 that the loop
        // condition guarantees.
        __m256i sp1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 37));
        __m256i hits0 = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(b0, slash), _mm256_cmpeq_epi8(b0, quote)),
            _mm256_and_si256(
                _mm256_cmpeq_epi8(b0, letterC),
                _mm256_and_si256(_mm256_cmpeq_epi8(s0, letterS), _mm256_cmpeq_epi8(sp0, space))));
        __m256i hits1 = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(b1, slash), _mm256_cmpeq_epi8(b1, quote)),
            _mm256_and_si256(
                _mm256_cmpeq_epi8(b1, letterC),
                _mm256_and_si256(_mm256_cmpeq_epi8(s1, letterS), _mm256_cmpeq_epi8(sp1, space))));
        __m256i any = _mm256_or_si256(hits0, hits1);
        // One test covers both halves, and the 64-bit mask is built only after a match is known.
        // It is therefore never zero at __builtin_ctzll, whose result is undefined for zero.
        if (!_mm256_testz_si256(any, any)) {
            // Bit k stands for p + k: a first match at byte 40 is bit 8 of `hits1` and bit 40
            // here, so the lowest set bit is the earliest match of whatever sort.
            unsigned long long mask =
                static_cast<unsigned>(_mm256_movemask_epi8(hits0)) |
                static_cast<unsigned long long>(static_cast<unsigned>(_mm256_movemask_epi8(hits1)))
                    << 32;
            return p + __builtin_ctzll(mask);
        }
        p += 64;
    }
    // No more than 68 bytes are left here, so this runs at most once: 68 leaves 36, one short of
    // the 37 it needs. The byte loop then gets at most 36.
    while (end - p >= 32 + 5) {
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4));
        __m256i sp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 5));
        __m256i keywordStart = _mm256_and_si256(
            _mm256_cmpeq_epi8(b, letterC),
            _mm256_and_si256(_mm256_cmpeq_epi8(s, letterS), _mm256_cmpeq_epi8(sp, space)));
        __m256i hits = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(b, slash), _mm256_cmpeq_epi8(b, quote)),
            keywordStart);
        unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(hits));
        if (mask != 0) {
            return p + __builtin_ctz(mask);
        }
        p += 32;
    }
    return findEventBytewise(p, end);
}

__attribute__((target("avx2"))) const unsigned char* findCommentEndAvx2(const unsigned char* p,
                                                                        const unsigned char* end) {
    const __m256i star = _mm256_set1_epi8('*');
    const __m256i slash = _mm256_set1_epi8('/');
    // The extra byte is for the slash. An asterisk at byte 31 is compared with byte 32, so a pair
    // that straddles two steps is found in the first of them.
    while (end - p >= 32 + 1) {
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
        __m256i hits = _mm256_and_si256(_mm256_cmpeq_epi8(b, star), _mm256_cmpeq_epi8(next, slash));
        unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(hits));
        if (mask != 0) {
            return p + __builtin_ctz(mask);
        }
        p += 32;
    }
    return findCommentEndBytewise(p, end);
}

// Needs no target attribute, because SSE2 belongs to the x86-64 baseline. At most 16 bytes are
// left to the byte loop.
const unsigned char* findCommentEndSse2(const unsigned char* p, const unsigned char* end) {
    const __m128i star = _mm_set1_epi8('*');
    const __m128i slash = _mm_set1_epi8('/');
    while (end - p >= 16 + 1) {
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        __m128i hits = _mm_and_si128(_mm_cmpeq_epi8(b, star), _mm_cmpeq_epi8(next, slash));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        if (mask != 0) {
            return p + __builtin_ctz(mask);
        }
        p += 16;
    }
    return findCommentEndBytewise(p, end);
}

// Tests 64 bytes only for whether they hold a match. On a hit `p` stays at the start of the step,
// and the byte loop finds the exact place within it; the same call covers a remainder shorter than
// 64 bytes.
__attribute__((target("avx2"))) const unsigned char*
findTextModeByteAvx2(const unsigned char* p, const unsigned char* end) {
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i eof = _mm256_set1_epi8(0x1A);
    while (end - p >= 64) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        __m256i hits =
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(a, cr), _mm256_cmpeq_epi8(a, eof)),
                            _mm256_or_si256(_mm256_cmpeq_epi8(b, cr), _mm256_cmpeq_epi8(b, eof)));
        if (!_mm256_testz_si256(hits, hits)) {
            break;
        }
        p += 64;
    }
    return findTextModeByteBytewise(p, end);
}

const unsigned char* findTextModeByteSse2(const unsigned char* p, const unsigned char* end) {
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i eof = _mm_set1_epi8(0x1A);
    while (end - p >= 16) {
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(b, cr), _mm_cmpeq_epi8(b, eof));
        // Leaves before `p` moves on; past this step the byte loop would miss the match.
        if (_mm_movemask_epi8(hits) != 0) {
            break;
        }
        p += 16;
    }
    return findTextModeByteBytewise(p, end);
}

const unsigned char* findEventSse2(const unsigned char* p, const unsigned char* end) {
    const __m128i slash = _mm_set1_epi8('/');
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i letterC = _mm_set1_epi8('c');
    const __m128i letterS = _mm_set1_epi8('s');
    const __m128i space = _mm_set1_epi8(' ');
    // The load at p + 5 ends with byte 20, hence 21 bytes for a step of 16. Without the margin it
    // would read past `end`.
    while (end - p >= 16 + 5) {
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
        __m128i sp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 5));
        __m128i keywordStart =
            _mm_and_si128(_mm_cmpeq_epi8(b, letterC),
                          _mm_and_si128(_mm_cmpeq_epi8(s, letterS), _mm_cmpeq_epi8(sp, space)));
        __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(b, slash), _mm_cmpeq_epi8(b, quote)), keywordStart);
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        if (mask != 0) {
            return p + __builtin_ctz(mask);
        }
        p += 16;
    }
    return findEventBytewise(p, end);
}

// Runs during static initialization, so it sets up the compiler's processor data itself before
// asking.
bool detectAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// Still zero while earlier static initializers run; a search called from one of them takes the
// SSE2 form and gets the same answer.
const bool haveAvx2 = detectAvx2();

} // namespace

// An empty range is allowed: with `p` equal to `end` no vector step starts, and `end` comes back.
const unsigned char* findEvent(const unsigned char* p, const unsigned char* end) {
    return haveAvx2 ? findEventAvx2(p, end) : findEventSse2(p, end);
}

// The result points at the asterisk, so the text after the comment begins two bytes further on.
const unsigned char* findCommentEnd(const unsigned char* p, const unsigned char* end) {
    return haveAvx2 ? findCommentEndAvx2(p, end) : findCommentEndSse2(p, end);
}

// Does not tell which of the two bytes was found; the caller can read it there once the result is
// known to differ from `end`.
const unsigned char* findTextModeByte(const unsigned char* p, const unsigned char* end) {
    return haveAvx2 ? findTextModeByteAvx2(p, end) : findTextModeByteSse2(p, end);
}

#else

// Elsewhere the byte loops serve alone, with the same results, so callers need not distinguish the
// builds.
const unsigned char* findEvent(const unsigned char* p, const unsigned char* end) {
    return findEventBytewise(p, end);
}

const unsigned char* findCommentEnd(const unsigned char* p, const unsigned char* end) {
    return findCommentEndBytewise(p, end);
}

const unsigned char* findTextModeByte(const unsigned char* p, const unsigned char* end) {
    return findTextModeByteBytewise(p, end);
}

#endif
