// What an AArch64 processor runs: NEON is part of the architecture.

#include "platform/platform.h"

bool processorRuns(instructionSet set) {
    return set == instructionSet::base || set == instructionSet::neon;
}
