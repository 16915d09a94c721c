// The AVX2 form, for the x86-64 processors that have AVX2.

#include "extract/primitives_avx2.h"
#include "extract/scan_forms.h"
#include "extract/scan_rules.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace avx2 {
namespace {
#include "extract/vector_classify.h"
#include "extract/vector_scan.h"
} // namespace
} // namespace avx2

extern const scanForm avx2Form = {"avx2", avx2::runsHere, avx2::runStates, avx2::findTextModeByte,
                                  avx2::copyTextMode<avx2::dropByShuffle>};
