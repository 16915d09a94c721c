/*
 * Builds the shared window-counting pass on the SSE2 primitives, with internal linkage, and
 * exports it as one plain function.
 */
#include "bound.h"

#include "extract/primitives_sse2.h"
#include "extract/scan_rules.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace sse2 {
namespace {
#include "extract/vector_classify.h"

#include "bound_pass.h"
} // namespace
} // namespace sse2

unsigned long long boundPassSse2(const unsigned char* p, std::size_t n) {
    return sse2::boundPass(p, n);
}
