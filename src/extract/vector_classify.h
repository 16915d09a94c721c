#pragma once

// What the searches of the vector forms look for in a window of bytes, written once for every
// form over its primitives (vector_contract.h): the bytes each state of the scan waits for, and
// those of text mode. Every byte looked for comes from the rules.

#include "extract/lowest_bit.h"
#include "extract/scan_rules.h"
#include "extract/vector_contract.h"

#include <cstddef>
#include <utility>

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

namespace scan {
namespace {

// What each search of the states looks for, each with its own place in a window's cache of
// marks.
enum markKind : unsigned { codeEvent, lineFeedMark, commentEnd, quoteMark, markKinds };

template <vectorForm P> struct classify {
    using L = typename P::lanes;
    using bytes = typename L::bytes;
    using mask = typename L::mask;
    static constexpr int width = P::width;
    static constexpr int masksPerWindow = windowBytes / width;

    static constexpr unsigned char firstLetter = static_cast<unsigned char>(keyword[0]);
    static constexpr unsigned char secondLetter = static_cast<unsigned char>(keyword[1]);

    // What code waits for in the vector at `p`: a slash, a double quote, or a first letter that
    // the next byte may carry on into the keyword: the second letter, a slash, which lets the
    // byte after it be judged in its place, or the first letter again, which breaks the match
    // and is no start. Every slash stops the search, as one that opens no comment is rare in
    // code and costs less to pass than the comparisons that would tell it. A form whose
    // comparisons cost more than a stop (`coarseCodeStops`) stops at every first letter too, and
    // the code loop passes those of no effect.
    static mask codeEventsAt(const unsigned char* p) {
        bytes b = L::load(p);
        if constexpr (L::coarseCodeStops) {
            return L::equal(b, slash) | L::equal(b, doubleQuote) | L::equal(b, firstLetter);
        }
        mask carried =
            L::equalNext(p, secondLetter) | L::equalNext(p, firstLetter) | L::equalNext(p, slash);
        return L::equal(b, slash) | L::equal(b, doubleQuote) | (L::equal(b, firstLetter) & carried);
    }

    static mask lineFeedsAt(const unsigned char* p) { return L::equal(L::load(p), lineFeed); }

    static mask quotesAt(const unsigned char* p) { return L::equal(L::load(p), doubleQuote); }

    // The asterisk of each asterisk and slash.
    static mask commentEndsAt(const unsigned char* p) {
        return L::equal(L::load(p), asterisk) & L::equalNext(p, slash);
    }

    static mask carriageReturnsAt(const unsigned char* p) {
        return L::equal(L::load(p), carriageReturn);
    }

    static mask endsOfTextAt(const unsigned char* p) { return L::equal(L::load(p), endOfText); }

    static mask textModeBytesAt(const unsigned char* p) {
        bytes b = L::load(p);
        return L::equal(b, carriageReturn) | L::equal(b, endOfText);
    }

    template <mask (*classified)(const unsigned char*), std::size_t... k>
    static windowMap mapOf(const unsigned char* p, std::index_sequence<k...>) {
        return P::bits(classified(p + k * width)...);
    }

    // The map of `classified` over the window at `p`, and the vector after it; each vector is
    // classified where it is used, so that what two of them share is worked out once.
    template <mask (*classified)(const unsigned char*)>
    static windowMap map(const unsigned char* p) {
        return mapOf<classified>(p, std::make_index_sequence<masksPerWindow>());
    }

    template <mask (*classified)(const unsigned char*), std::size_t... k>
    static bool anyOf(const unsigned char* p, std::index_sequence<k...>) {
        return P::any((classified(p + k * width) | ...));
    }

    // Whether `classified` marks any byte of the window at `p`, without making its map.
    template <mask (*classified)(const unsigned char*)> static bool anyIn(const unsigned char* p) {
        return anyOf<classified>(p, std::make_index_sequence<masksPerWindow>());
    }

    template <markKind kind> static windowMap marksAt(const unsigned char* p) {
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
};

} // namespace
} // namespace scan
