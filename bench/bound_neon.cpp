/*
 * Builds the shared window-counting pass on the NEON primitives, with internal linkage, and
 * exports it as one plain function.
 */
#include "bound.h"

#include "extract/primitives_neon.h"
#include "extract/scan_rules.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace neon {
namespace {
#include "extract/vector_classify.h"

#include "bound_pass.h"
} // namespace
} // namespace neon

unsigned long long boundPassNeon(const unsigned char* p, std::size_t n) {
    return neon::boundPass(p, n);
}
