// The vector form of the scan: the plain main loop (scanner.cpp) with each loop that reads
// characters of no effect replaced by a search for the one or two bytes its state waits for.

#include "extract/scan_state.h"
#include "extract/search_avx2.h"

#include <cstring>

bool vectorFormSupported() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

namespace {

enum class state { code, lineComment, blockComment, string };

} // namespace

// The plain main loop, with the characters that it would read to no effect skipped by searches:
// in code with no keyword match under way, everything but the two bytes that open a comment, a
// double quote and a 'c' that the next byte may carry on into a match (an 'l', a 'c' or a
// slash), since a lone slash changes nothing at a count of 0; the rest of a line
// comment up to its line feed, of a block comment up to its asterisk and slash, and of a string
// up to its double quote. A keyword match goes a character at a time by the plain iteration.
// Each search looks for the bytes of its state in the classified window of 64 bytes at `base`,
// and moves on to the next window when there are none left after `p`.
SEARCH_TARGET void runFast(scanState& s) {
    const unsigned char* p = s.pos;
    const unsigned char* end = s.end;
    const unsigned char* base = p;
    search::window w = search::classify(base, end);
    state now = state::code;
    for (;;) {
        std::uint64_t marks = now == state::code          ? w.lineStarts | w.others
                              : now == state::lineComment ? w.lineFeeds
                              : now == state::string      ? w.quotes
                                                          : w.commentEnds;
        std::size_t offset = static_cast<std::size_t>(p - base);
        marks = offset < 64 ? marks & ~std::uint64_t{0} << offset : 0;
        if (marks == 0) {
            base += 64;
            if (base < end) {
                p = p > base ? p : base;
                w = search::classify(base, end);
                continue;
            }
            // The span is done. An asterisk or a slash that ends it may pair with the first
            // byte of the next one.
            bool star = now == state::blockComment && p < end && end[-1] == '*';
            bool slash = now == state::code && p < end && end[-1] == '/';
            s.pos = end;
            if (!s.load()) {
                return;
            }
            p = s.pos;
            end = s.end;
            if (star && *p == '/') {
                ++p;
                now = state::code;
            } else if (slash && *p == '/') {
                ++p;
                now = state::lineComment;
            } else if (slash && *p == '*') {
                ++p;
                now = state::blockComment;
            }
            base = p;
            w = search::classify(base, end);
            continue;
        }
        const unsigned char* hit = base + __builtin_ctzll(marks);
        switch (now) {
        case state::code:
            if (*hit == '"') {
                p = hit + 1;
                now = state::string;
            } else if (*hit == '/') {
                p = hit + 2;
                now = hit[1] == '/' ? state::lineComment : state::blockComment;
            } else {
                // Keyword match, from a 'c' read with the count at 0.
                s.pos = hit + 1;
                s.c = 'c';
                s.keywordCount = 1;
                while (s.keywordCount != 0 && s.read()) {
                    s.iteration();
                }
                if (s.failed) {
                    return;
                }
                p = s.pos;
                end = s.end;
                base = p;
                w = search::classify(base, end);
            }
            break;
        case state::lineComment:
        case state::string:
            p = hit + 1;
            now = state::code;
            break;
        case state::blockComment:
            p = hit + 2;
            now = state::code;
            break;
        }
    }
}

SEARCH_TARGET const unsigned char* findTextModeByteFast(const unsigned char* p,
                                                        const unsigned char* end) {
    for (; p < end; p += 64) {
        __m256i low = search::at(p);
        __m256i high = search::at(p + 32);
        std::uint64_t m =
            search::bits(_mm256_or_si256(search::is(low, '\r'), search::is(low, 0x1A)),
                         _mm256_or_si256(search::is(high, '\r'), search::is(high, 0x1A)));
        if (m != 0) {
            const unsigned char* hit = p + __builtin_ctzll(m);
            return hit < end ? hit : end;
        }
    }
    return end;
}

SEARCH_TARGET unsigned char* copyTextModeFast(unsigned char* out, const unsigned char* in,
                                              const unsigned char* end, bool* ended) {
    while (end - in >= 32) {
        __m256i b = search::at(in);
        if (_mm256_movemask_epi8(search::is(b, 0x1A)) != 0) {
            break;
        }
        unsigned crs = static_cast<unsigned>(_mm256_movemask_epi8(search::is(b, '\r')));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), b);
        // Over each carriage return, in turn, goes what follows it.
        unsigned removed = 0;
        for (; crs != 0; crs &= crs - 1, ++removed) {
            unsigned k = static_cast<unsigned>(__builtin_ctz(crs));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k - removed),
                                search::at(in + k + 1));
        }
        out += 32 - removed;
        in += 32;
    }
    for (; in < end; ++in) {
        if (*in == 0x1A) {
            *ended = true;
            break;
        }
        *out = *in;
        out += *in != '\r';
    }
    return out;
}
