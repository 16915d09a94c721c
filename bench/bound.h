#pragma once

// The pass of `classtree_floor --bound` in each vector form (bound_avx2.cpp and bound_sse2.cpp on
// x86-64, bound_neon.cpp on AArch64): looks at every byte of the `n` at `p` for what text mode and
// code wait for, and counts the windows of 64 bytes that hold any. Reads up to 128 bytes past the
// end. The AVX2 pass runs only where the processor has AVX2.

#include <cstddef>

unsigned long long boundPassAvx2(const unsigned char* p, std::size_t n);
unsigned long long boundPassSse2(const unsigned char* p, std::size_t n);
unsigned long long boundPassNeon(const unsigned char* p, std::size_t n);
