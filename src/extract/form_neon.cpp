// The NEON form, which every AArch64 processor runs.

#include "extract/primitives_neon.h"
#include "extract/scan_forms.h"
#include "extract/scan_rules.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace neon {
namespace {
#include "extract/vector_classify.h"
#include "extract/vector_scan.h"
} // namespace
} // namespace neon

extern const scanForm neonForm = {"neon", runsEverywhere, neon::runStates, neon::findTextModeByte,
                                  neon::copyTextMode<neon::dropByMoves>};
