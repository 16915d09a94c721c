// The NEON form on 32-bit ARM, for the processors that have NEON.

#include "extract/primitives_neon_aarch32.h"
#include "extract/vector_scan.h"

extern constinit const scanForm neonForm = scan::neon::record<scan::neon::dropByMoves>("neon");

#undef VECTOR_TARGET
#undef VECTOR_FORM
