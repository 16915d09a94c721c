#pragma once

// The forms of the scan: the plain form states the rules a character at a time; the vector
// forms keep to it and pass the characters of no effect by searches. Each is one record, and
// each processor family's build has one list of them (forms_*.cpp).

#include "platform/platform.h"

#include <cstddef>
#include <span>

namespace scan {
struct scanState;
}

struct scanForm {
    const char* name;
    // What the processor must run for the form.
    instructionSet instructions;
    // The main loop, over the whole input.
    void (*run)(scan::scanState& s);
    // The first carriage return or end-of-text byte at or after `p`, or `end`.
    const unsigned char* (*findTextModeByte)(const unsigned char* p, const unsigned char* end);
    // Copies the bytes from `in` to `end` to `out` as text mode delivers them (scan_rules.h),
    // setting `ended` at an end-of-text byte; returns the end of the copy.
    unsigned char* (*copyTextMode)(unsigned char* out, const unsigned char* in,
                                   const unsigned char* end, bool* ended);
    // How many bytes past the end of its input each of the three above may read, and the copy
    // write: at most scan::spanSlack, which each form checks as it is compiled.
    std::size_t readsPast;
};

// Whether this processor runs `form`.
inline bool runsHere(const scanForm& form) {
    return processorRuns(form.instructions);
}

// Each defined by its form's file (the plain form by scanner.cpp); a build links those of its
// processor.
extern const scanForm plainForm;
extern const scanForm wordForm;
extern const scanForm sse2Form;
extern const scanForm avx2Form;
extern const scanForm neonForm;
extern const scanForm vsxForm;

// The forms this build has, whether or not the processor runs them: the plain form first, the
// fastest last.
std::span<const scanForm* const> scanForms();

// The fastest form that runs here.
const scanForm& fastestForm();

// The form that scanSource uses when it is given none: the fastest, chosen once before the
// program starts.
extern const scanForm& scanFormInUse;
