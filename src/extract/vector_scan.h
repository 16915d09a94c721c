#pragma once

// The state loops of every vector form: the plain main loop (scan_rules.h) with each loop that
// reads characters of no effect replaced by a search for the bytes its state waits for, over the
// classification of vector_classify.h; and the form's record, which a form's file defines by
// formRecord.

#include "extract/lowest_bit.h"
#include "extract/scan_forms.h"
#include "extract/scan_rules.h"
#include "extract/scan_state.h"
#include "extract/vector_classify.h"
#include "extract/vector_contract.h"
#include "extract/vector_text_mode.h"

#include <cstddef>
#include <cstdint>

namespace scan {
namespace {

// The most bytes after a stop that the search judges itself: the rest of the keyword's letters.
// The searches of a span that another follows end this far before its end, and what they leave
// is carried into the next span, so that every byte they judge has these after it in one span.
constexpr std::ptrdiff_t judgedAhead = keywordLength - 1;
static_assert(judgedAhead >= 1 && judgedAhead <= static_cast<std::ptrdiff_t>(carryLimit),
              "a search may carry no more than carryLimit bytes from one span to the next");

enum class state { code, lineComment, blockComment, string, ended };

template <vectorForm P> struct states {
    using classified = classify<P>;

    // The window of bytes from `base` that lie before `end`, with the marks of each search worked
    // out when it first looks at them, so that a change of state within them costs no new load.
    struct window {
        const unsigned char* base;
        const unsigned char* end; // where the searches of the span end
        windowMap inside;         // the bytes before end
        windowMap marks[markKinds];
        unsigned known;

        // Makes the window the bytes from `b`, or from the address before it that vectors are
        // loaded from; the marks of the bytes before `b` are passed over by the searches.
        void moveTo(const unsigned char* b) {
            b -= reinterpret_cast<std::uintptr_t>(b) % P::lanes::loadAlignment;
            base = b;
            std::ptrdiff_t n = end - b;
            inside = n >= windowBytes ? ~windowMap{0} : n <= 0 ? 0 : (windowMap{1} << n) - 1;
            known = 0;
        }
    };

    // The marks of `kind` in the window, worked out the first time they are asked for.
    template <markKind kind> static windowMap marksOf(window& w) {
        if ((w.known & 1u << kind) == 0) {
            w.marks[kind] = classified::template marksAt<kind>(w.base) & w.inside;
            w.known |= 1u << kind;
        }
        return w.marks[kind];
    }

    // The first byte at or after `p`, and before `w.end`, that the search for `kind` stops at, or
    // `w.end`.
    template <markKind kind> static const unsigned char* next(window& w, const unsigned char* p) {
        for (;;) {
            auto offset = static_cast<std::size_t>(p - w.base);
            if (offset >= windowBytes) {
                w.moveTo(p);
                offset = static_cast<std::size_t>(p - w.base);
            }
            windowMap m = marksOf<kind>(w) & ~windowMap{0} << offset;
            if (m != 0) {
                return w.base + lowestBit(m);
            }
            if (w.end - w.base <= windowBytes) {
                return w.end;
            }
            // Whole windows with nothing to stop at are passed with the least bookkeeping.
            const unsigned char* base = w.base + windowBytes;
            while (w.end - base > windowBytes) {
                if (windowMap marks = classified::template marksAt<kind>(base); marks != 0) {
                    w.base = base;
                    w.inside = ~windowMap{0};
                    w.marks[kind] = marks;
                    w.known = 1u << kind;
                    return base + lowestBit(marks);
                }
                base += windowBytes;
            }
            w.moveTo(base);
            p = w.base;
        }
    }

    // The first byte at or after `p` that the search for `kind` stops at, where that is in the
    // current window; otherwise null.
    template <markKind kind> static const unsigned char* within(window& w, const unsigned char* p) {
        auto offset = static_cast<std::size_t>(p - w.base);
        if (offset >= windowBytes) {
            return nullptr;
        }
        windowMap m = marksOf<kind>(w) & ~windowMap{0} << offset;
        return m != 0 ? w.base + lowestBit(m) : nullptr;
    }

    // Where the searches of the current span end: at its end when no span follows, otherwise far
    // enough before it that whatever they judge lies whole in the span.
    static const unsigned char* searchEnd(const scanState& s) {
        if (s.finished) {
            return s.end;
        }
        return s.end - s.pos > judgedAhead ? s.end - judgedAhead : s.pos;
    }

    // Makes the next span current, starting with what the search has not judged of this one (from
    // `p`, or from where its search ended); false when the input has ended.
    static bool nextSpan(scanState& s, window& w, const unsigned char*& p) {
        s.pos = p > w.end ? p : w.end;
        if (!loadSpan(s)) {
            return false;
        }
        p = s.pos;
        w.end = searchEnd(s);
        w.moveTo(p);
        return true;
    }

    // Follows a keyword match that the search left to the rules, until it is settled; out of line,
    // as the search settles most matches itself.
    [[gnu::noinline]] static void followMatch(scanState& s) {
        while (s.keywordCount != 0 && read(s)) {
            iteration(s);
        }
    }

    // Takes the search up again where the rules left the input; false when it has ended.
    static bool resume(scanState& s, window& w, const unsigned char*& p) {
        if (s.failed) {
            return false;
        }
        p = s.pos;
        w.end = searchEnd(s);
        w.moveTo(p);
        return true;
    }

    // Code, with no keyword match under way. The search stops at every slash, a double quote, and a
    // first letter that may begin the keyword (with coarse stops, every first letter); a lone slash
    // changes nothing at a count of 0, so one that opens no comment is passed. A match whose
    // letters are all there is settled by the rules, which also follow it where it meets a slash or
    // the end of the input.
    static state inCode(scanState& s, window& w, const unsigned char*& p) {
        for (;;) {
            const unsigned char* hit = next<codeEvent>(w, p);
            if (hit == w.end) {
                if (!nextSpan(s, w, p)) {
                    return state::ended;
                }
                continue;
            }
            // A string or comment that ends within the window is passed over without a change of
            // state.
            if (opensString(*hit)) {
                if (const unsigned char* close = within<quoteMark>(w, hit + 1)) {
                    p = close + 1;
                    continue;
                }
                p = hit + 1;
                return state::string;
            }
            if (isSlash(*hit)) {
                // A lone slash at a count of 0 leaves the byte after it to be judged as any other.
                if (!opensLineComment(hit[1]) && !opensBlockComment(hit[1])) {
                    p = hit + 1;
                    continue;
                }
                if (opensLineComment(hit[1])) {
                    if (const unsigned char* close = within<lineFeedMark>(w, hit + 2)) {
                        p = close + 1;
                        continue;
                    }
                    p = hit + 2;
                    return state::lineComment;
                }
                if (const unsigned char* close = within<commentEnd>(w, hit + 2)) {
                    p = close + 2;
                    continue;
                }
                p = hit + 2;
                return state::blockComment;
            }
            std::ptrdiff_t letters = s.end - hit < keywordLength ? s.end - hit : keywordLength;
            int k = 1;
            while (k < letters && continuesKeyword(k, hit[k])) {
                ++k;
            }
            // The byte that breaks the match is no start, but may open a string.
            if (k < letters && !isSlash(hit[k])) {
                p = opensString(hit[k]) ? hit + k : hit + k + 1;
                continue;
            }
            s.pos = hit + k;
            s.keywordCount = k;
            // The byte after the letters may be judged here: it lies in the span, or is the byte
            // past its end, which completes nothing.
            if (k == keywordLength && completesKeyword(*s.pos)) {
                s.c = *s.pos++;
                checkKeyword(s);
            }
            if (s.keywordCount != 0) {
                followMatch(s);
            }
            if (!resume(s, w, p)) {
                return state::ended;
            }
        }
    }

    // A line comment or a string: it ends at the one byte that the search for `kind` stops at, a
    // line feed or a double quote, and code goes on after it.
    template <markKind kind>
    static state untilByte(scanState& s, window& w, const unsigned char*& p) {
        for (;;) {
            const unsigned char* hit = next<kind>(w, p);
            if (hit != w.end) {
                p = hit + 1;
                return state::code;
            }
            if (!nextSpan(s, w, p)) {
                return state::ended;
            }
        }
    }

    static state inBlockComment(scanState& s, window& w, const unsigned char*& p) {
        for (;;) {
            const unsigned char* hit = next<commentEnd>(w, p);
            if (hit != w.end) {
                p = hit + 2;
                return state::code;
            }
            if (!nextSpan(s, w, p)) {
                return state::ended;
            }
        }
    }

    // The plain main loop, with the characters that it would read to no effect skipped: each state
    // searches for the one or two bytes it waits for, and leaves its search only at those. The
    // character that ends a comment or a string resets the keyword count, and a match is followed
    // to its end before the search goes on, so code always starts with the count at 0.
    static void run(scanState& s) {
        const unsigned char* p = s.pos;
        window w{p, searchEnd(s), 0, {}, 0};
        w.moveTo(p);
        state now = state::code;
        while (now != state::ended) {
            switch (now) {
            case state::code:
                now = inCode(s, w, p);
                break;
            case state::lineComment:
                now = untilByte<lineFeedMark>(s, w, p);
                break;
            case state::blockComment:
                now = inBlockComment(s, w, p);
                break;
            case state::string:
                now = untilByte<quoteMark>(s, w, p);
                break;
            case state::ended:
                break;
            }
        }
    }
};

// The record of form `P`, named `name`.
template <vectorForm P> constexpr scanForm formRecord(const char* name) {
    // What the shared code reads past its input: a step of the text-mode search, or a window
    // and the vector after it that equalNext looks at, each starting at the input's last byte.
    constexpr std::size_t sharedReach = textMode<P>::readsPast > windowBytes + P::width - 1
                                            ? textMode<P>::readsPast
                                            : windowBytes + P::width - 1;
    static_assert(P::readsPast >= sharedReach,
                  "a form's readsPast covers what the shared code reads past its input");
    return {name,        P::instructions, states<P>::run, textMode<P>::find, textMode<P>::copy,
            P::readsPast};
}

} // namespace
} // namespace scan
