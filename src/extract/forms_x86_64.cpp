// x86-64: SSE2 runs everywhere, AVX2 where the processor has it.

#include "extract/scan_state.h"

namespace {

bool hasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

} // namespace

bool formRuns(scanForm form) {
    return form == scanForm::plain || form == scanForm::sse2 ||
           (form == scanForm::avx2 && hasAvx2());
}

scanForm fastestForm() {
    return hasAvx2() ? scanForm::avx2 : scanForm::sse2;
}

void runVector(scanForm form, scanState& s) {
    if (form == scanForm::avx2) {
        runAvx2(s);
    } else {
        runSse2(s);
    }
}

const unsigned char* findTextModeByteVector(scanForm form, const unsigned char* p,
                                            const unsigned char* end) {
    return form == scanForm::avx2 ? findTextModeByteAvx2(p, end) : findTextModeByteSse2(p, end);
}

unsigned char* copyTextModeVector(scanForm form, unsigned char* out, const unsigned char* in,
                                  const unsigned char* end, bool* ended) {
    return form == scanForm::avx2 ? copyTextModeAvx2(out, in, end, ended)
                                  : copyTextModeSse2(out, in, end, ended);
}
