/*
 * Turns a block of source bytes into bitmaps of slashes, quotes, line feeds, comment ends and
 * possible class keywords, and does the text-mode search and copy. Each of these three jobs has a
 * portable byte loop and, on x86-64 with GCC or Clang, an AVX2 form that must give the same
 * answer. The exported functions at the end choose between the two by a single flag, read anew on
 * each call. The AVX2 forms handle their last bytes apart, from a zero-padded copy or through the
 * byte loop, so that no load passes the end of the input.
 */
#include "extract/block_maps.h"

#include <cstring>

namespace {

// Fills the maps one byte at a time.
void mapBytewise(const unsigned char* p, std::size_t size, blockMaps* maps) {
    // With size 100, words 0 and 1 are cleared; with a full block of 16384 bytes, words 0 to 256,
    // the last of which gets no byte.
    for (std::size_t w = 0; w <= size / 64 && w < mapWords; ++w) {
        maps->events[w] = maps->lineFeeds[w] = maps->quotes[w] = maps->commentEnds[w] = 0;
    }
    for (std::size_t i = 0; i < size; ++i) {
        std::uint64_t bit = std::uint64_t{1} << (i % 64);
        std::size_t w = i / 64;
        unsigned char b = p[i];
        // Only offsets 4 and 5 are compared, so "class " matches and "cross " does too: an event
        // marks a candidate, not a proven keyword. A 'c' among the last five bytes is left out, as
        // its space would lie past the block.
        if (b == '/' || b == '"' ||
            (b == 'c' && i + 5 < size && p[i + 4] == 's' && p[i + 5] == ' ')) {
            maps->events[w] |= bit;
        }
        if (b == '\n') {
            maps->lineFeeds[w] |= bit;
        }
        if (b == '"') {
            maps->quotes[w] |= bit;
        }
        if (b == '*' && i + 1 < size && p[i + 1] == '/') {
            maps->commentEnds[w] |= bit;
        }
    }
}

const unsigned char* findTextModeByteBytewise(const unsigned char* p, const unsigned char* end) {
    while (p < end && *p != '\r' && *p != 0x1A) {
        ++p;
    }
    return p;
}

// Sets `ended` but does not clear it, so the flag keeps its earlier value when no 0x1A is met.
unsigned char* copyTextModeBytewise(unsigned char* out, const unsigned char* in,
                                    const unsigned char* end, bool* ended) {
    for (; in < end; ++in) {
        if (*in == 0x1A) {
            *ended = true;
            break;
        }
        *out = *in;
        // The byte is already stored; staying in place after a carriage return lets the next byte
        // overwrite it.
        out += *in != '\r';
    }
    return out;
}

} // namespace

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

namespace {

// Bit k stands for byte k of 32. Unsigned fields widen to 64 bits without a match at byte 31
// spreading into the upper half.
struct halfMasks {
    unsigned events, lineFeeds, quotes, commentEnds;
};

// Loads the bytes again at offsets 1, 4 and 5, so that lane k of each load holds what position k
// has to be compared with. This reads 37 bytes from `q`, which the caller must provide.
__attribute__((target("avx2"))) inline halfMasks maskHalf(const unsigned char* q) {
    const __m256i slash = _mm256_set1_epi8('/');
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 1));
    __m256i fifth = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 4));
    __m256i sixth = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 5));
    __m256i quote = _mm256_cmpeq_epi8(b, _mm256_set1_epi8('"'));
    __m256i keywordStart =
        _mm256_and_si256(_mm256_cmpeq_epi8(b, _mm256_set1_epi8('c')),
                         _mm256_and_si256(_mm256_cmpeq_epi8(fifth, _mm256_set1_epi8('s')),
                                          _mm256_cmpeq_epi8(sixth, _mm256_set1_epi8(' '))));
    __m256i event =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(b, slash), quote), keywordStart);
    __m256i lineFeed = _mm256_cmpeq_epi8(b, _mm256_set1_epi8('\n'));
    __m256i commentEnd = _mm256_and_si256(_mm256_cmpeq_epi8(b, _mm256_set1_epi8('*')),
                                          _mm256_cmpeq_epi8(next, slash));
    return {static_cast<unsigned>(_mm256_movemask_epi8(event)),
            static_cast<unsigned>(_mm256_movemask_epi8(lineFeed)),
            static_cast<unsigned>(_mm256_movemask_epi8(quote)),
            static_cast<unsigned>(_mm256_movemask_epi8(commentEnd))};
}

__attribute__((target("avx2"))) inline void mapWord(const unsigned char* q, std::size_t w,
                                                    blockMaps* maps) {
    halfMasks low = maskHalf(q);
    halfMasks high = maskHalf(q + 32);
    // A match at byte 40 is bit 8 of the high half and becomes bit 40 of the word.
    maps->events[w] = low.events | std::uint64_t{high.events} << 32;
    maps->lineFeeds[w] = low.lineFeeds | std::uint64_t{high.lineFeeds} << 32;
    maps->quotes[w] = low.quotes | std::uint64_t{high.quotes} << 32;
    maps->commentEnds[w] = low.commentEnds | std::uint64_t{high.commentEnds} << 32;
}

__attribute__((target("avx2"))) void buildMapsAvx2(const unsigned char* p, std::size_t size,
                                                   blockMaps* maps) {
    std::size_t w = 0;
    // Each word also looks 5 bytes beyond its own 64.
    for (; w * 64 + 64 + 5 <= size; ++w) {
        mapWord(p + w * 64, w, maps);
    }
    // The last bytes are mapped from a copy padded with zeros, which match nothing mapped.
    std::size_t rest = size - w * 64;
    // At most 68 bytes are left, since 69 would have allowed another full word, so one or two
    // words finish the block and their loads stay inside this array.
    alignas(32) unsigned char tail[256] = {};
    std::memcpy(tail, p + w * 64, rest);
    for (std::size_t k = 0; k * 64 < rest; ++k) {
        mapWord(tail + k * 64, w + k, maps);
    }
}

__attribute__((target("avx2"))) inline std::uint64_t textModeBits(const unsigned char* q) {
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i eof = _mm256_set1_epi8(0x1A);
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32));
    return static_cast<unsigned>(_mm256_movemask_epi8(
               _mm256_or_si256(_mm256_cmpeq_epi8(a, cr), _mm256_cmpeq_epi8(a, eof)))) |
           std::uint64_t{static_cast<unsigned>(_mm256_movemask_epi8(
               _mm256_or_si256(_mm256_cmpeq_epi8(b, cr), _mm256_cmpeq_epi8(b, eof))))}
               << 32;
}

__attribute__((target("avx2"))) const unsigned char*
findTextModeByteAvx2(const unsigned char* p, const unsigned char* end) {
    for (; end - p >= 64; p += 64) {
        if (std::uint64_t hits = textModeBits(p); hits != 0) {
            return p + __builtin_ctzll(hits);
        }
    }
    // The rest from a copy padded with zeros.
    alignas(32) unsigned char tail[64] = {};
    std::memcpy(tail, p, static_cast<std::size_t>(end - p));
    std::uint64_t hits = textModeBits(tail);
    // A hit cannot lie in the padding, because zero is neither of the two bytes sought.
    return hits != 0 ? p + __builtin_ctzll(hits) : end;
}

__attribute__((target("avx2"))) unsigned char* copyTextModeAvx2(unsigned char* out,
                                                                const unsigned char* in,
                                                                const unsigned char* end,
                                                                bool* ended) {
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i eof = _mm256_set1_epi8(0x1A);
    // A step consumes 32 bytes but needs 64: a carriage return at byte 31 makes the inner loop
    // load bytes 32 to 63.
    while (end - in >= 64) {
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        unsigned crs = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, cr)));
        // Nothing of this step is stored yet; the byte loop after the loop copies up to the 0x1A
        // and sets `ended`.
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, eof)) != 0) {
            break;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), b);
        // Over each carriage return, in turn, goes what follows it.
        unsigned removed = 0;
        for (; crs != 0; crs &= crs - 1, ++removed) {
            unsigned k = static_cast<unsigned>(__builtin_ctz(crs));
            __m256i rest = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k + 1));
            // Earlier removals have already shifted the output left by `removed`. With carriage
            // returns at 3 and 10, the first store puts byte 4 onward at out + 3, the second puts
            // byte 11 onward at out + 9, and `out` then advances by 30.
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k - removed), rest);
        }
        out += 32 - removed;
        in += 32;
    }
    return copyTextModeBytewise(out, in, end, ended);
}

// The target attribute compiles the marked functions for AVX2 whatever the build flags, so this
// test must keep a processor without it from reaching them.
bool detectAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

} // namespace

// Holds false until its initializer runs, so a call from another file's static initializer before
// that takes the portable form.
bool useVectorInstructions = detectAvx2();

void buildMaps(const unsigned char* block, std::size_t size, blockMaps* maps) {
    if (useVectorInstructions) {
        buildMapsAvx2(block, size, maps);
    } else {
        mapBytewise(block, size, maps);
    }
}

const unsigned char* findTextModeByte(const unsigned char* p, const unsigned char* end) {
    return useVectorInstructions ? findTextModeByteAvx2(p, end) : findTextModeByteBytewise(p, end);
}

unsigned char* copyTextMode(unsigned char* out, const unsigned char* in, const unsigned char* end,
                            bool* ended) {
    return useVectorInstructions ? copyTextModeAvx2(out, in, end, ended)
                                 : copyTextModeBytewise(out, in, end, ended);
}

#else

// Has no effect in this branch, but gives the header's extern declaration its definition.
bool useVectorInstructions = false;

void buildMaps(const unsigned char* block, std::size_t size, blockMaps* maps) {
    mapBytewise(block, size, maps);
}

const unsigned char* findTextModeByte(const unsigned char* p, const unsigned char* end) {
    return findTextModeByteBytewise(p, end);
}

unsigned char* copyTextMode(unsigned char* out, const unsigned char* in, const unsigned char* end,
                            bool* ended) {
    return copyTextModeBytewise(out, in, end, ended);
}

#endif
