#pragma once

// The bound of a vector form: the least a scan in that form can do. Every window of the input is
// classified for all that text mode and code wait for, in the form's own vectors, and the windows
// that hold any are counted; nothing found is handled. Its file, one for each form, is made by
// bench/CMakeLists.txt from bound_form.cpp.in and compiled with the form's instructions.

#include "extract/vector_classify.h"
#include "extract/vector_contract.h"

#include <cstddef>

struct formBound {
    const char* form;
    // The count of windows (scan::windowBytes each) of the `n` bytes at `p` that hold a byte of
    // interest; `p` is a multiple of 64.
    unsigned long long (*countMarkedWindows)(const unsigned char* p, std::size_t n);
};

// The bound of each form this build has, whether or not the processor runs it.
extern const formBound* const formBounds[];
extern const std::size_t formBoundCount;

namespace scan {
namespace {

template <vectorForm P> struct bound {
    using marks = classify<P>;
    using mask = typename P::lanes::mask;

    static mask marksAt(const unsigned char* p) {
        return marks::codeEventsAt(p) | marks::textModeBytesAt(p);
    }

    static unsigned long long countMarkedWindows(const unsigned char* p, std::size_t n) {
        unsigned long long marked = 0;
        for (std::size_t i = 0; i < n; i += windowBytes) {
            windowMap m = marks::template map<marksAt>(p + i);
            if (n - i < windowBytes) {
                m &= (windowMap{1} << (n - i)) - 1;
            }
            marked += m != 0;
        }
        return marked;
    }
};

} // namespace
} // namespace scan
