// The vector form of the scan: the plain main loop (scanner.cpp) with each loop that reads
// characters of no effect replaced by a search for the one or two bytes its state waits for.

#include "extract/scan_state.h"
#include "extract/search_avx2.h"

bool vectorFormSupported() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

namespace {

enum class state { code, lineComment, blockComment, string, ended };

// Makes the next span current; false when the input has ended.
bool nextSpan(scanState& s, search::window& w, const unsigned char*& p) {
    s.pos = s.end;
    if (!s.load()) {
        return false;
    }
    p = s.pos;
    w.end = s.end;
    w.moveTo(p);
    return true;
}

// Code, with no keyword match under way: a lone slash changes nothing at a count of 0, so only
// the two bytes that open a comment, a double quote and a 'c' that may begin the keyword stop
// the search. A match goes by the plain iteration only where it meets a slash or the end of
// the span.
SEARCH_TARGET state inCode(scanState& s, search::window& w, const unsigned char*& p) {
    for (;;) {
        const unsigned char* hit = search::next<0, search::codeEvents>(w, p);
        if (hit == s.end) {
            // A slash that ends the span may open a comment with the first byte of the next.
            bool slash = p < s.end && s.end[-1] == '/';
            if (!nextSpan(s, w, p)) {
                return state::ended;
            }
            if (slash && (*p == '/' || *p == '*')) {
                return *p++ == '/' ? state::lineComment : state::blockComment;
            }
            continue;
        }
        if (*hit == '"') {
            p = hit + 1;
            return state::string;
        }
        if (*hit == '/') {
            p = hit + 2;
            return hit[1] == '/' ? state::lineComment : state::blockComment;
        }
        if (s.end - hit > keywordLength) {
            int k = 1;
            while (k <= keywordLength && hit[k] == keyword[k]) {
                ++k;
            }
            if (k > keywordLength) {
                s.pos = hit + k;
                s.c = ' ';
                s.keywordCount = keywordLength;
                s.checkKeyword();
                if (s.failed) {
                    return state::ended;
                }
                p = s.pos;
                w.end = s.end;
                w.moveTo(p);
                continue;
            }
            // The byte that breaks the match is not tried as a start, but may open a string.
            if (hit[k] != '/') {
                p = hit[k] == '"' ? hit + k : hit + k + 1;
                continue;
            }
        }
        s.pos = hit + 1;
        s.c = 'c';
        s.keywordCount = 1;
        while (s.keywordCount != 0 && s.read()) {
            s.iteration();
        }
        if (s.failed) {
            return state::ended;
        }
        p = s.pos;
        w.end = s.end;
        w.moveTo(p);
    }
}

SEARCH_TARGET state inLineComment(scanState& s, search::window& w, const unsigned char*& p) {
    for (;;) {
        const unsigned char* hit = search::next<1, search::lineFeeds>(w, p);
        if (hit != s.end) {
            p = hit + 1;
            return state::code;
        }
        if (!nextSpan(s, w, p)) {
            return state::ended;
        }
    }
}

SEARCH_TARGET state inBlockComment(scanState& s, search::window& w, const unsigned char*& p) {
    for (;;) {
        const unsigned char* hit = search::next<2, search::commentEnds>(w, p);
        if (hit != s.end) {
            p = hit + 2;
            return state::code;
        }
        // An asterisk that ends the span, other than the opening one, may pair with the first
        // byte of the next.
        bool star = p < s.end && s.end[-1] == '*';
        if (!nextSpan(s, w, p)) {
            return state::ended;
        }
        if (star && *p == '/') {
            ++p;
            return state::code;
        }
    }
}

SEARCH_TARGET state inString(scanState& s, search::window& w, const unsigned char*& p) {
    for (;;) {
        const unsigned char* hit = search::next<3, search::quotes>(w, p);
        if (hit != s.end) {
            p = hit + 1;
            return state::code;
        }
        if (!nextSpan(s, w, p)) {
            return state::ended;
        }
    }
}

} // namespace

// The plain main loop, with the characters that it would read to no effect skipped: each state
// searches for the one or two bytes it waits for, and leaves its search only at those. The
// character that ends a comment or a string resets the keyword count, and a match is followed to
// its end before the search goes on, so code always starts with the count at 0.
SEARCH_TARGET void runFast(scanState& s) {
    const unsigned char* p = s.pos;
    search::window w{p, s.end, 0, {}, 0};
    w.moveTo(p);
    state now = state::code;
    while (now != state::ended) {
        switch (now) {
        case state::code:
            now = inCode(s, w, p);
            break;
        case state::lineComment:
            now = inLineComment(s, w, p);
            break;
        case state::blockComment:
            now = inBlockComment(s, w, p);
            break;
        case state::string:
            now = inString(s, w, p);
            break;
        case state::ended:
            break;
        }
    }
}

// A carriage return or a 0x1A in the 32 bytes at `p`: the table, looked up by the low four bits,
// holds each of the two at its own place, and a byte equal to its entry is one of them.
SEARCH_TARGET inline __m256i textModeBytes(const unsigned char* p) {
    const __m256i table =
        _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0x1A, -1, -1, '\r', -1, -1, -1, -1,
                         -1, -1, -1, -1, -1, -1, -1, -1, 0x1A, -1, -1, '\r', -1, -1);
    __m256i b = search::at(p);
    return _mm256_cmpeq_epi8(b, _mm256_shuffle_epi8(table, b));
}

SEARCH_TARGET const unsigned char* findTextModeByteFast(const unsigned char* p,
                                                        const unsigned char* end) {
    // Files seldom hold either byte, so 128 bytes are tested at once before a hit is placed.
    for (; p < end; p += 128) {
        __m256i a = textModeBytes(p);
        __m256i b = textModeBytes(p + 32);
        __m256i c = textModeBytes(p + 64);
        __m256i d = textModeBytes(p + 96);
        __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
        if (!_mm256_testz_si256(any, any)) {
            std::uint64_t low = search::bits(a, b);
            const unsigned char* hit =
                low != 0 ? p + __builtin_ctzll(low) : p + 64 + __builtin_ctzll(search::bits(c, d));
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
