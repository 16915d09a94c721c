#pragma once

// What the searches of the vector forms look for in a window of bytes, and text mode over
// whole windows, written once for every form over the primitives of its instruction set
// (primitives_*.h, included first): `width`, the types `bytes` (a vector) and `mask` (a
// comparison's result), `load` from addresses that are multiples of `loadAlignment`, `equal`,
// `equalNext` (the bytes of a vector whose next byte is the one given), `someBetween`, `bits`,
// which makes the masks of the windowBytes / width vectors of a window a map with bit i for byte
// i, `any`, and `coarseCodeStops`.
// Every byte looked for comes from the rules.

#include "extract/lowest_bit.h"
#include "extract/scan_rules.h"
#include "extract/scan_state.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#if !defined(VECTOR_FORM) || !defined(VECTOR_TARGET)
#error "the vector code is included after a form's primitives (primitives_*.h)"
#endif

namespace scan::rules {

// Whether `rule` holds for `b` alone of all bytes.
constexpr bool onlyFor(bool (*rule)(int), unsigned char b) {
    for (int c = 0; c < 256; ++c) {
        if (rule(c) != (c == b)) {
            return false;
        }
    }
    return true;
}

constexpr bool blockCommentsCloseOnlyAtAsteriskSlash() {
    for (int c = 0; c < 256; ++c) {
        if (closesBlockComment(false, c) || closesBlockComment(true, c) != (c == slash)) {
            return false;
        }
    }
    return true;
}

} // namespace scan::rules

// What the searches assume of the rules: a rule changed so that one of these fails must be
// followed by the searches too.
static_assert(scan::rules::onlyFor(scan::isSlash, scan::slash) &&
                  scan::rules::onlyFor(scan::opensLineComment, scan::slash) &&
                  scan::rules::onlyFor(scan::opensBlockComment, scan::asterisk) &&
                  scan::rules::onlyFor(scan::isAsterisk, scan::asterisk) &&
                  scan::rules::blockCommentsCloseOnlyAtAsteriskSlash(),
              "the searches take a comment to open at a slash and a slash or an asterisk, and a "
              "block comment to close at an asterisk and a slash");
static_assert(scan::rules::onlyFor(scan::endsLineComment, scan::lineFeed),
              "the searches take a line comment to end at a line feed alone");
static_assert(scan::rules::onlyFor(scan::opensString, scan::doubleQuote) &&
                  scan::rules::onlyFor(scan::closesString, scan::doubleQuote),
              "the searches take a string to open and to close at a double quote alone");
static_assert(scan::slash != scan::doubleQuote,
              "the code search tells a comment from a string by its first byte");
static_assert(scan::keywordLength >= 2,
              "the code search stops at the keyword's first letter followed by its second");
static_assert(scan::rules::onlyFor([](int c) { return scan::continuesKeyword(0, c); },
                                   static_cast<unsigned char>(scan::keyword[0])) &&
                  scan::rules::onlyFor([](int c) { return scan::continuesKeyword(1, c); },
                                       static_cast<unsigned char>(scan::keyword[1])),
              "the code search takes the keyword's first two letters to be single bytes");
static_assert(!scan::isKeywordLetter(scan::slash) && !scan::isKeywordLetter(scan::asterisk) &&
                  !scan::isKeywordLetter(scan::doubleQuote) &&
                  !scan::isKeywordLetter(scan::lineFeed),
              "the searches take no keyword letter to open or close a comment or a string, so "
              "that the byte closing one never carries a match on");
static_assert(scan::keywordLength <= static_cast<int>(scan::carryLimit),
              "the code search judges a keyword's letters within one span: a keyword longer than "
              "carryLimit needs more carried from one span to the next");

namespace scan::VECTOR_FORM {
namespace {

static_assert(windowBytes % width == 0, "a form's vectors divide a window");

constexpr int masksPerWindow = windowBytes / width;

constexpr unsigned char firstLetter = static_cast<unsigned char>(keyword[0]);
constexpr unsigned char secondLetter = static_cast<unsigned char>(keyword[1]);

// What code waits for in the vector at `p`: a slash, a double quote, or a first letter that the
// next byte may carry on into the keyword: the second letter, a slash, which lets the byte after
// it be judged in its place, or the first letter again, which breaks the match and is no start.
// Every slash stops the search, as one that opens no comment is rare in code and costs less to
// pass than the comparisons that would tell it. A form whose comparisons cost more than a stop
// (`coarseCodeStops`) stops at every first letter too, and the code loop passes those of no
// effect.
VECTOR_TARGET inline mask codeEventsAt(const unsigned char* p) {
    bytes b = load(p);
    if constexpr (coarseCodeStops) {
        return equal(b, slash) | equal(b, doubleQuote) | equal(b, firstLetter);
    }
    mask carried = equalNext(p, secondLetter) | equalNext(p, firstLetter) | equalNext(p, slash);
    return equal(b, slash) | equal(b, doubleQuote) | (equal(b, firstLetter) & carried);
}

VECTOR_TARGET inline mask lineFeedsAt(const unsigned char* p) {
    return equal(load(p), lineFeed);
}

VECTOR_TARGET inline mask quotesAt(const unsigned char* p) {
    return equal(load(p), doubleQuote);
}

// The asterisk of each asterisk and slash.
VECTOR_TARGET inline mask commentEndsAt(const unsigned char* p) {
    return equal(load(p), asterisk) & equalNext(p, slash);
}

VECTOR_TARGET inline mask carriageReturnsAt(const unsigned char* p) {
    return equal(load(p), carriageReturn);
}

VECTOR_TARGET inline mask endsOfTextAt(const unsigned char* p) {
    return equal(load(p), endOfText);
}

VECTOR_TARGET inline mask textModeBytesAt(const unsigned char* p) {
    bytes b = load(p);
    return equal(b, carriageReturn) | equal(b, endOfText);
}

template <mask (*classify)(const unsigned char*), std::size_t... k>
VECTOR_TARGET inline windowMap mapOf(const unsigned char* p, std::index_sequence<k...>) {
    return bits(classify(p + k * width)...);
}

// The map of `classify` over the window at `p`, and the vector after it; each is classified
// where it is used, so that what two of them share is worked out once.
template <mask (*classify)(const unsigned char*)>
VECTOR_TARGET inline windowMap map(const unsigned char* p) {
    return mapOf<classify>(p, std::make_index_sequence<masksPerWindow>());
}

template <mask (*classify)(const unsigned char*), std::size_t... k>
VECTOR_TARGET inline bool anyOf(const unsigned char* p, std::index_sequence<k...>) {
    return any((classify(p + k * width) | ...));
}

// Whether `classify` marks any byte of the window at `p`, without making its map.
template <mask (*classify)(const unsigned char*)>
VECTOR_TARGET inline bool anyIn(const unsigned char* p) {
    return anyOf<classify>(p, std::make_index_sequence<masksPerWindow>());
}

// What each search of the states looks for, each with its own place in a window's cache of
// marks.
enum markKind : unsigned { codeEvent, lineFeedMark, commentEnd, quoteMark, markKinds };

template <markKind kind> VECTOR_TARGET inline windowMap marksAt(const unsigned char* p) {
    if constexpr (kind == codeEvent) {
        return map<codeEventsAt>(p);
    } else if constexpr (kind == lineFeedMark) {
        return map<lineFeedsAt>(p);
    } else if constexpr (kind == commentEnd) {
        return map<commentEndsAt>(p);
    } else {
        return map<quotesAt>(p);
    }
}

// Bytes looked at in one step of the text-mode search: four vectors, or 64 bytes where four hold
// fewer (the word form), so that the loop's own work is spread over as many bytes.
constexpr int textModeStep = 4 * width > 64 ? 4 * width : 64;

// How far past the end of a span this form reads: a step of the text-mode search that starts at
// its last byte, or a window that starts there and the vector after it that equalNext looks at.
// The copy writes no more than a window past its end.
constexpr std::size_t readsPast =
    textModeStep - 1 > windowBytes + width - 1 ? textModeStep - 1 : windowBytes + width - 1;
static_assert(readsPast <= spanSlack,
              "a form reads at most spanSlack bytes past a span: raise spanSlack (scan_state.h) "
              "for this form's vectors");

// Whether the step at `p` may hold a carriage return or an end-of-text byte: whether any byte
// lies in 0x0D to 0x1A, the range between the two, which text seldom holds otherwise (a form
// may let a byte next to the range through too).
template <std::size_t... j>
VECTOR_TARGET inline mask textModeRangeOf(const unsigned char* p, std::index_sequence<j...>) {
    static_assert(carriageReturn < endOfText);
    return (someBetween(load(p + 4 * j * width), load(p + (4 * j + 1) * width),
                        load(p + (4 * j + 2) * width), load(p + (4 * j + 3) * width),
                        carriageReturn, endOfText) |
            ...);
}

VECTOR_TARGET inline bool mayHoldTextModeByte(const unsigned char* p) {
    return any(textModeRangeOf(p, std::make_index_sequence<textModeStep / (4 * width)>()));
}

// The first carriage return or end-of-text byte of the step at `p`, or null when the range test
// let through another byte. Out of line, so that the search's loop keeps no vector for
// it and takes its bytes straight from memory.
[[gnu::noinline]] VECTOR_TARGET const unsigned char* textModeByteOfStep(const unsigned char* p) {
    for (const unsigned char* window = p; window < p + textModeStep; window += windowBytes) {
        if (windowMap m = map<textModeBytesAt>(window); m != 0) {
            return window + lowestBit(m);
        }
    }
    return nullptr;
}

// The first address at or after `p` that vectors are loaded from, or `end` when that comes first;
// the bytes before it go by the plain rules.
inline const unsigned char* firstLoadable(const unsigned char* p, const unsigned char* end) {
    auto past = reinterpret_cast<std::uintptr_t>(p) % loadAlignment;
    const unsigned char* head = past == 0 ? p : p + (loadAlignment - past);
    return head < end ? head : end;
}

// The first carriage return or end-of-text byte at or after `p`, or `end`.
VECTOR_TARGET const unsigned char* findTextModeByte(const unsigned char* p,
                                                    const unsigned char* end) {
    const unsigned char* head = firstLoadable(p, end);
    if (const unsigned char* hit = findTextModeBytePlain(p, head); hit != head) {
        return hit;
    }
    for (p = head; p < end; p += textModeStep) {
        if (__builtin_expect(!mayHoldTextModeByte(p), 1)) {
            continue;
        }
        if (const unsigned char* hit = textModeByteOfStep(p)) {
            return hit < end ? hit : end;
        }
    }
    return end;
}

// The window at `in` less the bytes that `crs` marks, written to `out`: over each mark, in turn,
// goes what follows it. Writes up to a window past the end of the copy.
VECTOR_TARGET inline unsigned char* dropByMoves(unsigned char* out, const unsigned char* in,
                                                windowMap crs) {
    std::memcpy(out, in, windowBytes);
    unsigned removed = 0;
    for (; crs != 0; crs &= crs - 1, ++removed) {
        auto k = static_cast<unsigned>(lowestBit(crs));
        std::memcpy(out + k - removed, in + k + 1, windowBytes);
    }
    return out + windowBytes - removed;
}

// Text mode a window at a time, each window's carriage returns dropped by `drop`; the window
// that holds an end-of-text byte, and the bytes after the last whole window, go by the plain
// copy.
template <unsigned char* (*drop)(unsigned char*, const unsigned char*, windowMap)>
VECTOR_TARGET unsigned char* copyTextMode(unsigned char* out, const unsigned char* in,
                                          const unsigned char* end, bool* ended) {
    const unsigned char* head = firstLoadable(in, end);
    bool headEnded = false;
    out = copyTextModePlain(out, in, head, &headEnded);
    if (headEnded) {
        *ended = true;
        return out;
    }
    in = head;
    while (end - in >= windowBytes) {
        if (anyIn<endsOfTextAt>(in)) {
            break;
        }
        out = drop(out, in, map<carriageReturnsAt>(in));
        in += windowBytes;
    }
    return copyTextModePlain(out, in, end, ended);
}

VECTOR_TARGET inline mask boundMarksAt(const unsigned char* p) {
    return codeEventsAt(p) | textModeBytesAt(p);
}

// The least a scan in this form can do: every window of the `n` bytes at `p` classified for all
// that text mode and code wait for, and the windows that hold any counted. `p` is a multiple of
// 64.
VECTOR_TARGET unsigned long long countMarkedWindows(const unsigned char* p, std::size_t n) {
    unsigned long long marked = 0;
    for (std::size_t i = 0; i < n; i += windowBytes) {
        windowMap m = map<boundMarksAt>(p + i);
        if (n - i < windowBytes) {
            m &= (windowMap{1} << (n - i)) - 1;
        }
        marked += m != 0;
    }
    return marked;
}

} // namespace
} // namespace scan::VECTOR_FORM
