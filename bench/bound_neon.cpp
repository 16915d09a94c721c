#include "bound.h"

#include "extract/bits_neon.h"

#include "bound_vec16.h"

unsigned long long boundPassNeon(const unsigned char* p, std::size_t n) {
    return vec16::boundPass(p, n);
}
