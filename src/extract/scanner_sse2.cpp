// The SSE2 form of the scan, which every x86-64 processor runs: the shared state loops over the
// 16-byte classification.

#include "extract/search_vec16.h"

#include <emmintrin.h>

inline std::uint64_t vec16::bits(mask m0, mask m1, mask m2, mask m3) {
    auto half = [](mask m) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(__m128i(m))));
    };
    return half(m0) | half(m1) << 16 | half(m2) << 32 | half(m3) << 48;
}

namespace search = vec16;
#include "extract/vector_scan.h"

void runSse2(scanState& s) {
    runStates(s);
}

const unsigned char* findTextModeByteSse2(const unsigned char* p, const unsigned char* end) {
    return vec16::findTextModeByte(p, end);
}

unsigned char* copyTextModeSse2(unsigned char* out, const unsigned char* in,
                                const unsigned char* end, bool* ended) {
    return vec16::copyTextMode(out, in, end, ended);
}
