// The NEON form of the scan, which every AArch64 processor runs: the shared state loops over the
// 16-byte classification.

#include "extract/bits_neon.h"

namespace search = vec16;
#include "extract/vector_scan.h"

void runNeon(scanState& s) {
    runStates(s);
}

const unsigned char* findTextModeByteNeon(const unsigned char* p, const unsigned char* end) {
    return vec16::findTextModeByte(p, end);
}

unsigned char* copyTextModeNeon(unsigned char* out, const unsigned char* in,
                                const unsigned char* end, bool* ended) {
    return vec16::copyTextMode(out, in, end, ended);
}
