#include "bound.h"

#include "extract/bits_sse2.h"

#include "bound_vec16.h"

unsigned long long boundPassSse2(const unsigned char* p, std::size_t n) {
    return vec16::boundPass(p, n);
}
