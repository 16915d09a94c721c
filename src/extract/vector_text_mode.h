#pragma once

// Text mode over whole windows, written once for every vector form: the search for the first
// carriage return or end-of-text byte, and the copy that drops carriage returns.

#include "extract/lowest_bit.h"
#include "extract/scan_rules.h"
#include "extract/vector_classify.h"
#include "extract/vector_contract.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace scan {
namespace {

template <vectorForm P> struct textMode {
    using L = typename P::lanes;
    using mask = typename L::mask;
    using marks = classify<P>;
    static constexpr int width = P::width;

    // Bytes looked at in one step of the search: four vectors, or 64 bytes where four hold fewer
    // (the word form), so that the loop's own work is spread over as many bytes.
    static constexpr int step = 4 * width > 64 ? 4 * width : 64;

    // How far past the end of its input the search reads: a step that starts at its last byte.
    // The copy writes no more than `drop` does past its end.
    static constexpr std::size_t readsPast = step - 1;

    // Whether the step at `p` may hold a carriage return or an end-of-text byte: whether any byte
    // lies in 0x0D to 0x1A, the range between the two, which text seldom holds otherwise (a form
    // may let a byte next to the range through too).
    template <std::size_t... j>
    static mask rangeOf(const unsigned char* p, std::index_sequence<j...>) {
        static_assert(carriageReturn < endOfText);
        return (L::someBetween(L::load(p + 4 * j * width), L::load(p + (4 * j + 1) * width),
                               L::load(p + (4 * j + 2) * width), L::load(p + (4 * j + 3) * width),
                               carriageReturn, endOfText) |
                ...);
    }

    static bool mayHoldTextModeByte(const unsigned char* p) {
        return P::any(rangeOf(p, std::make_index_sequence<step / (4 * width)>()));
    }

    // The first carriage return or end-of-text byte of the step at `p`, or null when the range
    // test let through another byte. Out of line, so that the search's loop keeps no vector for
    // it and takes its bytes straight from memory.
    [[gnu::noinline]] static const unsigned char* byteOfStep(const unsigned char* p) {
        for (const unsigned char* window = p; window < p + step; window += windowBytes) {
            if (windowMap m = marks::template map<marks::textModeBytesAt>(window); m != 0) {
                return window + lowestBit(m);
            }
        }
        return nullptr;
    }

    // The first address at or after `p` that vectors are loaded from, or `end` when that comes
    // first; the bytes before it go by the plain rules.
    static const unsigned char* firstLoadable(const unsigned char* p, const unsigned char* end) {
        auto past = reinterpret_cast<std::uintptr_t>(p) % L::loadAlignment;
        const unsigned char* head = past == 0 ? p : p + (L::loadAlignment - past);
        return head < end ? head : end;
    }

    // The first carriage return or end-of-text byte at or after `p`, or `end`.
    static const unsigned char* find(const unsigned char* p, const unsigned char* end) {
        const unsigned char* head = firstLoadable(p, end);
        if (const unsigned char* hit = findTextModeBytePlain(p, head); hit != head) {
            return hit;
        }
        for (p = head; p < end; p += step) {
            if (__builtin_expect(!mayHoldTextModeByte(p), 1)) {
                continue;
            }
            if (const unsigned char* hit = byteOfStep(p)) {
                return hit < end ? hit : end;
            }
        }
        return end;
    }

    // The bytes from `in` to `end` copied to `out` a window at a time, each window's carriage
    // returns dropped by the form; the window that holds an end-of-text byte, and the bytes after
    // the last whole window, go by the plain copy.
    static unsigned char* copy(unsigned char* out, const unsigned char* in,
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
            if (marks::template anyIn<marks::endsOfTextAt>(in)) {
                break;
            }
            out = P::drop(out, in, marks::template map<marks::carriageReturnsAt>(in));
            in += windowBytes;
        }
        return copyTextModePlain(out, in, end, ended);
    }
};

// The window at `in` less the bytes that `crs` marks, written to `out`: over each mark, in turn,
// goes what follows it. Writes up to a window past the end of the copy.
inline unsigned char* dropByMoves(unsigned char* out, const unsigned char* in, windowMap crs) {
    std::memcpy(out, in, windowBytes);
    unsigned removed = 0;
    for (; crs != 0; crs &= crs - 1, ++removed) {
        auto k = static_cast<unsigned>(lowestBit(crs));
        std::memcpy(out + k - removed, in + k + 1, windowBytes);
    }
    return out + windowBytes - removed;
}

} // namespace
} // namespace scan
