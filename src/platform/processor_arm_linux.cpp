// What a 32-bit ARM processor runs, as Linux tells it: NEON is optional there.

#include "platform/platform.h"

#include <asm/hwcap.h>
#include <sys/auxv.h>

bool processorRuns(instructionSet set) {
    return set == instructionSet::base ||
           (set == instructionSet::neon && (getauxval(AT_HWCAP) & HWCAP_NEON) != 0);
}
