// The NEON form, which every AArch64 processor runs.

#include "extract/primitives_neon.h"
#include "extract/vector_scan.h"

extern constinit const scanForm neonForm = scan::neon::record<scan::neon::dropByMoves>("neon");

#undef VECTOR_TARGET
#undef VECTOR_FORM
