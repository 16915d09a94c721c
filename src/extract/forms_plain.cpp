// Processors without a vector form of the scan: the plain scan runs, and nothing here is called.

#include "extract/scan_state.h"

bool formRuns(scanForm form) {
    return form == scanForm::plain;
}

scanForm fastestForm() {
    return scanForm::plain;
}

void runVector(scanForm, scanState&) {}

const unsigned char* findTextModeByteVector(scanForm, const unsigned char*,
                                            const unsigned char* end) {
    return end;
}

unsigned char* copyTextModeVector(scanForm, unsigned char* out, const unsigned char*,
                                  const unsigned char*, bool*) {
    return out;
}
