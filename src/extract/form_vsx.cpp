// The VSX form, which every 64-bit little-endian POWER processor runs.

#include "extract/primitives_vsx.h"
#include "extract/vector_scan.h"

extern constinit const scanForm vsxForm = scan::formRecord<scan::vsx>("vsx");
