#include "bound.h"

#include "extract/primitives_avx2.h"
#include "extract/scan_rules.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace avx2 {
namespace {
#include "extract/vector_classify.h"

#include "bound_pass.h"
} // namespace
} // namespace avx2

unsigned long long boundPassAvx2(const unsigned char* p, std::size_t n) {
    return avx2::boundPass(p, n);
}
