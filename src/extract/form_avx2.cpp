// The AVX2 form, for the x86-64 processors that have AVX2.

#include "extract/primitives_avx2.h"
#include "extract/vector_scan.h"

extern constinit const scanForm avx2Form = scan::formRecord<scan::avx2>("avx2");
