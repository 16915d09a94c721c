// The SSE2 form, which every x86-64 processor runs, and a 32-bit x86 one with SSE2.

#include "extract/primitives_sse2.h"
#include "extract/vector_scan.h"

extern constinit const scanForm sse2Form = scan::formRecord<scan::sse2>("sse2");
