#include "bound.h"

// The AVX2 classification; the one place the bench names its header.
#include "extract/search_avx2.h"

#include <cstdint>

namespace {

// What the scan waits for in code, and a carriage return or a 0x1A, in the 32 bytes at `p`.
SEARCH_TARGET inline __m256i marks32(const unsigned char* p) {
    return _mm256_or_si256(avx2::codeEvents32(p), avx2::textModeBytes32(p));
}

} // namespace

SEARCH_TARGET unsigned long long boundPassAvx2(const unsigned char* p, std::size_t n) {
    unsigned long long marked = 0;
    for (std::size_t i = 0; i < n; i += 64) {
        std::uint64_t m = avx2::bits(marks32(p + i), marks32(p + i + 32));
        if (n - i < 64) {
            m &= (std::uint64_t{1} << (n - i)) - 1;
        }
        marked += m != 0;
    }
    return marked;
}
