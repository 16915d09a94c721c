// The forms of the scan on 64-bit little-endian POWER: VSX, which every such processor has.

#include "extract/scan_forms.h"

namespace {

const scanForm* const forms[] = {&plainForm, &wordForm, &vsxForm};

} // namespace

std::span<const scanForm* const> scanForms() {
    return forms;
}
