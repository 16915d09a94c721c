#pragma once

// The forms of the scan: the plain form states the rules a character at a time; the vector
// forms keep to it and pass the characters of no effect by searches. Each is one record, and
// each processor's build has one list of them (forms_*.cpp).

#include <cstddef>
#include <span>
#include <string_view>

namespace scan {
struct scanState;
}

struct scanForm {
    const char* name;
    // Whether this processor has the form's instructions.
    bool (*runsHere)();
    // The main loop, over the whole input.
    void (*run)(scan::scanState& s);
    // The first carriage return or end-of-text byte at or after `p`, or `end`.
    const unsigned char* (*findTextModeByte)(const unsigned char* p, const unsigned char* end);
    // Copies the bytes from `in` to `end` to `out` as text mode delivers them (scan_rules.h),
    // setting `ended` at an end-of-text byte; returns the end of the copy.
    unsigned char* (*copyTextMode)(unsigned char* out, const unsigned char* in,
                                   const unsigned char* end, bool* ended);
    // How many bytes past the end of its input each of the three above may read, and the copy
    // write: at most scan::spanSlack.
    std::size_t readsPast;
    // For the benchmarks: one pass over the `n` bytes at `p` that looks at every byte for what
    // text mode and the searches wait for, and handles nothing it finds; the count of windows of
    // 64 bytes that hold any. Null for a form without searches.
    unsigned long long (*countMarkedWindows)(const unsigned char* p, std::size_t n);
};

inline bool runsEverywhere() {
    return true;
}

// One file each (scanner.cpp, form_*.cpp); a build links those of its processor.
extern const scanForm plainForm;
extern const scanForm wordForm;
extern const scanForm sse2Form;
extern const scanForm avx2Form;
extern const scanForm neonForm;

// The forms this build has, whether or not the processor runs them: the plain form first, the
// fastest last.
std::span<const scanForm* const> scanForms();

// The fastest form that runs here: the one every scan uses unless told otherwise.
const scanForm& fastestForm();

// The form every scan uses, chosen once before the program starts.
extern const scanForm* scanWith;

// Makes every scan use `form`; a form that this processor does not run ends the program.
void useForm(const scanForm& form);

// The form of that name that runs here, or null.
const scanForm* formNamed(std::string_view name);
