// The forms of the scan on every processor family without a vector form (MIPS, s390x, RISC-V,
// big-endian POWER and any other), and on 32-bit ARM without the hard-float ABI: the word form. A
// family that gets a vector form takes a list of its own, forms_FAMILY.cpp.

#include "extract/scan_forms.h"

namespace {

const scanForm* const forms[] = {&plainForm, &wordForm};

} // namespace

std::span<const scanForm* const> scanForms() {
    return forms;
}
