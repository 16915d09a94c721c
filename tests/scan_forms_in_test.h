#pragma once

// The forms of the scan as tests take them: every one this processor runs, and a guard that
// makes every scan use one of them while it lives.

#include "extract/scan_forms.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

inline std::vector<const scanForm*> formsThatRun() {
    std::vector<const scanForm*> forms;
    for (const scanForm* form : scanForms()) {
        if (form->runsHere()) {
            forms.push_back(form);
        }
    }
    return forms;
}

class scanningWith {
  public:
    explicit scanningWith(const scanForm& form) { useForm(form); }
    ~scanningWith() { scanWith = saved; }
    scanningWith(const scanningWith&) = delete;
    scanningWith& operator=(const scanningWith&) = delete;

  private:
    const scanForm* saved = scanWith;
};

// Names a form in the messages of a failing case and in the names of parameterised cases.
inline void PrintTo(const scanForm* form, std::ostream* os) {
    *os << form->name;
}

// A suite whose every case runs once by each form that runs here, named after the form.
class byEveryForm : public testing::TestWithParam<const scanForm*> {
  protected:
    scanningWith chosen{*GetParam()};
};

inline std::string formName(const testing::TestParamInfo<const scanForm*>& testInfo) {
    return testInfo.param->name;
}
