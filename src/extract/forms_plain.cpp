// The forms of the scan on processors without a vector form (s390x among them): the plain form.

#include "extract/scan_forms.h"

namespace {

const scanForm* const forms[] = {&plainForm};

} // namespace

std::span<const scanForm* const> scanForms() {
    return forms;
}
