#pragma once

// Forms of the scan by name, as the benchmarks and the tests choose them.

#include "extract/scan_forms.h"

#include <span>
#include <string_view>

// The form of that name among `forms` that runs here, or null: a form that this processor does
// not run is never chosen.
inline const scanForm* formNamed(std::string_view name,
                                 std::span<const scanForm* const> forms = scanForms()) {
    for (const scanForm* form : forms) {
        if (form->name == name && runsHere(*form)) {
            return form;
        }
    }
    return nullptr;
}
