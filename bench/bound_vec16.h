#pragma once

// The bound's pass over the 16-byte classification; included after the processor's `bits`.

#include "extract/search_vec16.h"

#include <cstddef>
#include <cstdint>

namespace vec16 {

inline mask boundMarks16(const unsigned char* p) {
    return codeEvents16(p) | textModeBytes16(p);
}

inline unsigned long long boundPass(const unsigned char* p, std::size_t n) {
    unsigned long long marked = 0;
    for (std::size_t i = 0; i < n; i += 64) {
        std::uint64_t m = map<boundMarks16>(p + i);
        if (n - i < 64) {
            m &= (std::uint64_t{1} << (n - i)) - 1;
        }
        marked += m != 0;
    }
    return marked;
}

} // namespace vec16
