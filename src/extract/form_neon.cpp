// The NEON form, which every AArch64 processor runs, and a 32-bit ARM one with NEON.

#include "extract/primitives_neon.h"
#include "extract/vector_scan.h"

extern constinit const scanForm neonForm = scan::formRecord<scan::neon>("neon");
