#pragma once

// The lanes of every form built on GCC's and Clang's vector extensions: the vector types of
// `width` bytes, loads from any address, and comparisons. `hold` says how a loaded vector is
// kept: `inMemory` lets the compiler give each comparison the load as a memory operand.

#include <cstddef>
#include <cstring>

namespace scan {
namespace {

struct inMemory {
    template <class vector> static void keep(vector&) {}
};

template <int width, class hold = inMemory> struct vectorLanes {
    typedef unsigned char bytes __attribute__((vector_size(width)));
    // A comparison's result, -1 in each byte that holds and 0 in the others, held in lanes of 64
    // bits, so that the compiler combines masks by plain bitwise operations.
    typedef long long mask __attribute__((vector_size(width)));

    // Vectors are loaded from any address, and their comparisons cost less than a stop of the
    // code search.
    static constexpr std::size_t loadAlignment = 1;
    static constexpr bool coarseCodeStops = false;

    static bytes load(const unsigned char* p) {
        bytes b;
        std::memcpy(&b, p, sizeof b);
        hold::keep(b);
        return b;
    }

    // The bytes of `b` equal to `c`.
    static mask equal(bytes b, unsigned char c) { return mask(b == c); }

    // The bytes of the vector at `p` whose next byte is `c`.
    static mask equalNext(const unsigned char* p, unsigned char c) { return equal(load(p + 1), c); }

    // A mask that holds somewhere when any byte of the four vectors lies from `low` to `high`:
    // how far each byte lies above `low`, the bytes below it wrapping round to the top, and the
    // least of those distances.
    static mask someBetween(bytes v0, bytes v1, bytes v2, bytes v3, unsigned char low,
                            unsigned char high) {
        bytes d0 = v0 - low;
        bytes d1 = v1 - low;
        bytes d2 = v2 - low;
        bytes d3 = v3 - low;
        bytes least01 = d0 < d1 ? d0 : d1;
        bytes least23 = d2 < d3 ? d2 : d3;
        return mask((least01 < least23 ? least01 : least23) <=
                    static_cast<unsigned char>(high - low));
    }
};

} // namespace
} // namespace scan
