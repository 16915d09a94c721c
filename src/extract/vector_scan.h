// The state loops of every vector form: the plain main loop (scan_rules.h) with each loop that
// reads characters of no effect replaced by a search for the one or two bytes its state waits
// for. Included inside the namespace of a form's primitives, after vector_classify.h, which
// classifies the 64 bytes of a window; `VECTOR_TARGET` names the instructions they may use.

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

// The marks of `classify` in the window, worked out the first time they are asked for.
template <int which, std::uint64_t (*classify)(const unsigned char*)>
VECTOR_TARGET inline std::uint64_t marksOf(window& w) {
    if ((w.known & 1u << which) == 0) {
        w.marks[which] = classify(w.base) & w.inside;
        w.known |= 1u << which;
    }
    return w.marks[which];
}

// The first byte at or after `p`, and before `w.end`, that `classify` marks, or `w.end`.
template <int which, std::uint64_t (*classify)(const unsigned char*)>
VECTOR_TARGET inline const unsigned char* next(window& w, const unsigned char* p) {
    for (;;) {
        auto offset = static_cast<std::size_t>(p - w.base);
        if (offset >= 64) {
            w.moveTo(p);
            offset = 0;
        }
        std::uint64_t m = marksOf<which, classify>(w) & ~std::uint64_t{0} << offset;
        if (m != 0) {
            return w.base + __builtin_ctzll(m);
        }
        if (w.end - w.base <= 64) {
            return w.end;
        }
        // Whole windows with nothing to stop at are passed with the least bookkeeping.
        const unsigned char* base = w.base + 64;
        while (w.end - base > 64) {
            if (std::uint64_t marks = classify(base); marks != 0) {
                w.base = base;
                w.inside = ~std::uint64_t{0};
                w.marks[which] = marks;
                w.known = 1u << which;
                return base + __builtin_ctzll(marks);
            }
            base += 64;
        }
        w.moveTo(base);
        p = w.base;
    }
}

// The first byte at or after `p` that `classify` marks, where that is in the current window;
// otherwise null.
template <int which, std::uint64_t (*classify)(const unsigned char*)>
VECTOR_TARGET inline const unsigned char* within(window& w, const unsigned char* p) {
    auto offset = static_cast<std::size_t>(p - w.base);
    if (offset >= 64) {
        return nullptr;
    }
    std::uint64_t m = marksOf<which, classify>(w) & ~std::uint64_t{0} << offset;
    return m != 0 ? w.base + __builtin_ctzll(m) : nullptr;
}

enum class state { code, lineComment, blockComment, string, ended };

// Makes the next span current; false when the input has ended.
bool nextSpan(scanState& s, window& w, const unsigned char*& p) {
    s.pos = s.end;
    if (!loadSpan(s)) {
        return false;
    }
    p = s.pos;
    w.end = s.end;
    w.moveTo(p);
    return true;
}

// Follows a keyword match that the search left open by the plain iterations, until it is
// settled; out of line, as the search settles most matches itself.
[[gnu::noinline]] void followMatch(scanState& s) {
    while (s.keywordCount != 0 && read(s)) {
        iteration(s);
    }
}

// Takes the search up again where the plain rules left the input; false when it has ended.
VECTOR_TARGET inline bool resume(scanState& s, window& w, const unsigned char*& p) {
    if (s.failed) {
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
VECTOR_TARGET state inCode(scanState& s, window& w, const unsigned char*& p) {
    for (;;) {
        const unsigned char* hit = next<0, codeEvents>(w, p);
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
        // A string or comment that ends within the window is passed over without a change of
        // state.
        if (*hit == '"') {
            if (const unsigned char* close = within<3, quotes>(w, hit + 1)) {
                p = close + 1;
                continue;
            }
            p = hit + 1;
            return state::string;
        }
        if (*hit == '/') {
            if (hit[1] == '/') {
                if (const unsigned char* close = within<1, lineFeeds>(w, hit + 2)) {
                    p = close + 1;
                    continue;
                }
                p = hit + 2;
                return state::lineComment;
            }
            if (const unsigned char* close = within<2, commentEnds>(w, hit + 2)) {
                p = close + 2;
                continue;
            }
            p = hit + 2;
            return state::blockComment;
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
                checkKeyword(s);
                if (!resume(s, w, p)) {
                    return state::ended;
                }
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
        followMatch(s);
        if (!resume(s, w, p)) {
            return state::ended;
        }
    }
}

// A line comment or a string: it ends at the one byte that `classify` marks, a line feed or a
// double quote, and code goes on after it.
template <int which, std::uint64_t (*classify)(const unsigned char*)>
VECTOR_TARGET state untilByte(scanState& s, window& w, const unsigned char*& p) {
    for (;;) {
        const unsigned char* hit = next<which, classify>(w, p);
        if (hit != s.end) {
            p = hit + 1;
            return state::code;
        }
        if (!nextSpan(s, w, p)) {
            return state::ended;
        }
    }
}

VECTOR_TARGET state inBlockComment(scanState& s, window& w, const unsigned char*& p) {
    for (;;) {
        const unsigned char* hit = next<2, commentEnds>(w, p);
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

// The plain main loop, with the characters that it would read to no effect skipped: each state
// searches for the one or two bytes it waits for, and leaves its search only at those. The
// character that ends a comment or a string resets the keyword count, and a match is followed to
// its end before the search goes on, so code always starts with the count at 0.
VECTOR_TARGET void runStates(scanState& s) {
    const unsigned char* p = s.pos;
    window w{p, s.end, 0, {}, 0};
    w.moveTo(p);
    state now = state::code;
    while (now != state::ended) {
        switch (now) {
        case state::code:
            now = inCode(s, w, p);
            break;
        case state::lineComment:
            now = untilByte<1, lineFeeds>(s, w, p);
            break;
        case state::blockComment:
            now = inBlockComment(s, w, p);
            break;
        case state::string:
            now = untilByte<3, quotes>(s, w, p);
            break;
        case state::ended:
            break;
        }
    }
}
