#pragma once

// The map of four 16-byte masks on SSE2, for the 16-byte forms' classification.

#include "extract/search_vec16.h"

#include <emmintrin.h>

inline std::uint64_t vec16::bits(mask m0, mask m1, mask m2, mask m3) {
    auto half = [](mask m) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(__m128i(m))));
    };
    return half(m0) | half(m1) << 16 | half(m2) << 32 | half(m3) << 48;
}

inline bool vec16::any(mask m) {
    return _mm_movemask_epi8(__m128i(m)) != 0;
}
