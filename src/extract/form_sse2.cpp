// The SSE2 form, which every x86-64 processor runs.

#include "extract/primitives_sse2.h"
#include "extract/scan_forms.h"
#include "extract/scan_rules.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace sse2 {
namespace {
#include "extract/vector_classify.h"
#include "extract/vector_scan.h"
} // namespace
} // namespace sse2

extern const scanForm sse2Form = {"sse2", runsEverywhere, sse2::runStates, sse2::findTextModeByte,
                                  sse2::copyTextMode<sse2::dropByMoves>};
