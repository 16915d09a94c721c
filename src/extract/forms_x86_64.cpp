// The forms of the scan on x86-64: SSE2 runs everywhere, AVX2 where the processor has it.

#include "extract/scan_forms.h"

namespace {

const scanForm* const forms[] = {&plainForm, &sse2Form, &avx2Form};

} // namespace

std::span<const scanForm* const> scanForms() {
    return forms;
}
