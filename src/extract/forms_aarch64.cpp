// The forms of the scan on AArch64: NEON runs everywhere.

#include "extract/scan_forms.h"

namespace {

const scanForm* const forms[] = {&plainForm, &neonForm};

} // namespace

std::span<const scanForm* const> scanForms() {
    return forms;
}
