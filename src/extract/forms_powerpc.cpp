// The forms of the scan on POWER: the word form, until the family has a vector form.

#include "extract/scan_forms.h"

namespace {

const scanForm* const forms[] = {&plainForm, &wordForm};

} // namespace

std::span<const scanForm* const> scanForms() {
    return forms;
}
