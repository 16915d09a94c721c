// Processors without a vector form of the scan: the plain scan runs, and nothing here is called.

#include "extract/scan_state.h"

bool vectorFormSupported() {
    return false;
}

void runFast(scanState&) {}

const unsigned char* findTextModeByteFast(const unsigned char*, const unsigned char* end) {
    return end;
}

unsigned char* copyTextModeFast(unsigned char* out, const unsigned char*, const unsigned char*,
                                bool*) {
    return out;
}
