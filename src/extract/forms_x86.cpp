// The forms of the scan on x86: SSE2 and AVX2 where the processor has them (every x86-64
// processor has SSE2), the word form on the rest.

#include "extract/scan_forms.h"

namespace {

const scanForm* const forms[] = {&plainForm, &wordForm, &sse2Form, &avx2Form};

} // namespace

std::span<const scanForm* const> scanForms() {
    return forms;
}
