#pragma once

// The forms of the scan as tests take them: every one this processor runs, each handed to the
// scan that it is to make.

#include "extract/scan_forms.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

inline std::vector<const scanForm*> formsThatRun() {
    std::vector<const scanForm*> forms;
    for (const scanForm* form : scanForms()) {
        if (runsHere(*form)) {
            forms.push_back(form);
        }
    }
    return forms;
}

// Names a form in the messages of a failing case and in the names of parameterised cases.
inline void PrintTo(const scanForm* form, std::ostream* os) {
    *os << form->name;
}

// A suite whose every case runs once by each form that runs here, named after the form.
class byEveryForm : public testing::TestWithParam<const scanForm*> {
  protected:
    const scanForm& form() const { return *GetParam(); }
};

inline std::string formName(const testing::TestParamInfo<const scanForm*>& testInfo) {
    return testInfo.param->name;
}
