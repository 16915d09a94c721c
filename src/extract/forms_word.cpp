// The forms of the scan on any other processor, and on 32-bit ARM without the hard-float ABI:
// the word form.

#include "extract/scan_forms.h"

namespace {

const scanForm* const forms[] = {&plainForm, &wordForm};

} // namespace

std::span<const scanForm* const> scanForms() {
    return forms;
}
