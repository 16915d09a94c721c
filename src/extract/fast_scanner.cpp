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

// Line comment: up to and including the next line feed.
SEARCH_TARGET void lineComment(scanState& s) {
    for (;;) {
        if (const unsigned char* lf = search::findByte(s.pos, s.end, '\n'); lf != s.end) {
            s.pos = lf + 1;
            s.c = '\n';
            return;
        }
        s.pos = s.end;
        if (!s.load()) {
            s.fail();
            return;
        }
    }
}

// String: up to and including the next double quote.
SEARCH_TARGET void string(scanState& s) {
    for (;;) {
        if (const unsigned char* quote = search::findByte(s.pos, s.end, '"'); quote != s.end) {
            s.pos = quote + 1;
            s.c = '"';
            return;
        }
        s.pos = s.end;
        if (!s.load()) {
            s.fail();
            return;
        }
    }
}

// Block comment, its opening asterisk read: up to and including the next asterisk and slash.
SEARCH_TARGET void blockComment(scanState& s) {
    for (;;) {
        if (const unsigned char* close = search::findCommentEnd(s.pos, s.end); close != s.end) {
            s.pos = close + 2;
            s.c = '/';
            return;
        }
        // An asterisk that ends the span may pair with a slash that begins the next.
        bool star = s.pos < s.end && s.end[-1] == '*';
        s.pos = s.end;
        if (!s.load()) {
            s.fail();
            return;
        }
        if (star && *s.pos == '/') {
            ++s.pos;
            s.c = '/';
            return;
        }
    }
}

// One iteration of the main loop for the character in c.
SEARCH_TARGET void iterate(scanState& s) {
    if (s.c == '/' && s.read()) {
        if (s.c == '/') {
            lineComment(s);
        } else if (s.c == '*') {
            blockComment(s);
        }
    }
    if (s.c == '"') {
        string(s);
    }
    s.checkKeyword();
}

} // namespace

// In code with no keyword match under way, a character other than a slash, a quote or a 'c'
// leaves everything as it was; so does a 'c' followed by anything but 'l', 'c' or a slash,
// since the match it begins fails at once on a character that begins nothing itself.
SEARCH_TARGET void runFast(scanState& s) {
    for (;;) {
        const unsigned char* event = search::findCodeEvent(s.pos, s.end);
        if (event == s.end) {
            s.pos = s.end;
            if (!s.load()) {
                s.fail();
                return;
            }
            continue;
        }
        s.pos = event + 1;
        s.c = *event;
        iterate(s);
        // Keyword match: a character at a time until it has failed or made a declaration.
        while (s.keywordCount != 0 && s.read()) {
            iterate(s);
        }
        if (s.failed) {
            return;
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
            return search::first(p, m, end);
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
