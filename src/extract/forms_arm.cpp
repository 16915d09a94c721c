// The forms of the scan on ARM: NEON where the processor has it (every AArch64 processor does),
// the word form on the rest.

#include "extract/scan_forms.h"

namespace {

const scanForm* const forms[] = {&plainForm, &wordForm, &neonForm};

} // namespace

std::span<const scanForm* const> scanForms() {
    return forms;
}
