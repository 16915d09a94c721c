// The SSE2 form of the scan, which every x86-64 processor runs: the shared state loops over the
// 16-byte classification.

#include "extract/bits_sse2.h"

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
