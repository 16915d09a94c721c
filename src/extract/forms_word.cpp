// The forms of the scan on processors without a vector form: the word form.

#include "extract/scan_forms.h"

namespace {

const scanForm* const forms[] = {&plainForm, &wordForm};

} // namespace

std::span<const scanForm* const> scanForms() {
    return forms;
}
