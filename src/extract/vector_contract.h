#pragma once

// What a vector form gives the code that every vector form shares, checked as the form is
// compiled, each part named in the message of its own check.
//
// The form, a type `P`:
// - `instructions`: what the processor must run for it (platform.h);
// - `width`: the bytes of one vector, which divide a window (windowBytes);
// - `readsPast`: how far past the end of its input it reads, and its copy writes, at most
//   spanSlack;
// - `lanes`: a type of its vectors and their comparisons (vector_lanes.h gives one for GCC's and
//   Clang's vector extensions): `bytes`, `mask`, `loadAlignment`, `coarseCodeStops`, `load`,
//   `equal`, `equalNext`, `someBetween`, and `|` and `&` on masks;
// - `bits(m...)`: the map of a window's windowBytes / width masks, bit i for byte i;
// - `any(m)`: whether any byte of a mask holds;
// - `drop(out, in, crs)`: the window at `in` less the bytes that `crs` marks, written to `out`;
//   returns the end of what it wrote.
//
// A form's file is compiled with its instructions (CMakeLists.txt), and everything the form's
// code defines has internal linkage, so that no code of it is shared with a file compiled
// without them; the build checks this of every form's object.

#include "extract/lowest_bit.h"
#include "extract/scan_state.h"
#include "platform/platform.h"

#include <concepts>
#include <cstddef>
#include <utility>

namespace scan {

template <class P, std::size_t... k> constexpr bool mapsMasks(std::index_sequence<k...>) {
    return requires(typename P::lanes::mask m) {
        { P::bits(((void)k, m)...) } -> std::same_as<windowMap>;
    };
}

template <class P> consteval bool lanesKeepTheirPart() {
    using L = typename P::lanes;
    static_assert(
        requires { typename L::bytes; }, "a form's lanes name their vector: `bytes`");
    static_assert(
        requires { typename L::mask; }, "a form's lanes name a comparison's result: `mask`");
    static_assert(
        requires {
            { L::loadAlignment } -> std::convertible_to<std::size_t>;
        },
        "a form's lanes state what addresses they load from: `loadAlignment`");
    static_assert(
        requires {
            { L::coarseCodeStops } -> std::convertible_to<bool>;
        },
        "a form's lanes state whether the code search stops at every first letter: "
        "`coarseCodeStops`");
    if constexpr (requires {
                      typename L::bytes;
                      typename L::mask;
                  }) {
        using bytes = typename L::bytes;
        using mask = typename L::mask;
        static_assert(sizeof(bytes) == P::width, "a form's vectors hold `width` bytes");
        static_assert(
            requires(const unsigned char* p) {
                { L::load(p) } -> std::same_as<bytes>;
            },
            "a form's lanes give `load(p)`: the vector at p");
        static_assert(
            requires(bytes b, unsigned char c) {
                { L::equal(b, c) } -> std::same_as<mask>;
            },
            "a form's lanes give `equal(b, c)`: the bytes of b equal to c");
        static_assert(
            requires(const unsigned char* p, unsigned char c) {
                { L::equalNext(p, c) } -> std::same_as<mask>;
            },
            "a form's lanes give `equalNext(p, c)`: the bytes of the vector at p whose next "
            "byte is c");
        static_assert(
            requires(bytes b, unsigned char c) {
                { L::someBetween(b, b, b, b, c, c) } -> std::same_as<mask>;
            },
            "a form's lanes give `someBetween(v0, v1, v2, v3, low, high)`: a mask that holds "
            "somewhere when a byte of the four vectors lies from low to high");
        static_assert(
            requires(mask a, mask b) {
                { a | b } -> std::same_as<mask>;
                { a& b } -> std::same_as<mask>;
            },
            "a form's masks combine by `|` and `&`");
        static_assert(
            requires(mask m) {
                { P::any(m) } -> std::convertible_to<bool>;
            },
            "a form gives `any(m)`: whether any byte of a mask holds");
        static_assert(mapsMasks<P>(std::make_index_sequence<windowBytes / P::width>()),
                      "a form gives `bits(m...)`: the map of a window's windowBytes / width "
                      "masks, bit i for byte i");
    }
    return true;
}

template <class P> consteval bool keepsTheContract() {
    static_assert(
        requires {
            { P::instructions } -> std::convertible_to<instructionSet>;
        },
        "a form names what the processor must run for it: `instructions`");
    static_assert(
        requires {
            { P::width } -> std::convertible_to<int>;
        },
        "a form states the bytes of one vector: `width`");
    static_assert(
        requires {
            { P::readsPast } -> std::convertible_to<std::size_t>;
        },
        "a form states how far past the end of its input it reads: `readsPast`");
    static_assert(
        requires(unsigned char* out, const unsigned char* in, windowMap crs) {
            { P::drop(out, in, crs) } -> std::same_as<unsigned char*>;
        },
        "a form gives `drop(out, in, crs)`: a window less the bytes that crs marks");
    static_assert(
        requires { typename P::lanes; },
        "a form names the type of its vectors and their comparisons: `lanes`");
    if constexpr (requires {
                      { P::width } -> std::convertible_to<int>;
                  }) {
        static_assert(P::width > 0 && windowBytes % P::width == 0,
                      "a form's vectors divide a window");
        if constexpr (requires { typename P::lanes; }) {
            static_assert(lanesKeepTheirPart<P>());
        }
    }
    if constexpr (requires {
                      { P::readsPast } -> std::convertible_to<std::size_t>;
                  }) {
        static_assert(P::readsPast <= spanSlack,
                      "a form reads at most spanSlack bytes past a span: raise spanSlack "
                      "(scan_state.h) for this form");
    }
    return true;
}

// A type that keeps the contract above; one that does not fails to compile, by the check of the
// part it lacks.
template <class P>
concept vectorForm = keepsTheContract<P>();

} // namespace scan
