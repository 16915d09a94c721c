// AArch64: NEON runs everywhere.

#include "extract/scan_state.h"

bool formRuns(scanForm form) {
    return form == scanForm::plain || form == scanForm::neon;
}

scanForm fastestForm() {
    return scanForm::neon;
}

void runVector(scanForm, scanState& s) {
    runNeon(s);
}

const unsigned char* findTextModeByteVector(scanForm, const unsigned char* p,
                                            const unsigned char* end) {
    return findTextModeByteNeon(p, end);
}

unsigned char* copyTextModeVector(scanForm, unsigned char* out, const unsigned char* in,
                                  const unsigned char* end, bool* ended) {
    return copyTextModeNeon(out, in, end, ended);
}
