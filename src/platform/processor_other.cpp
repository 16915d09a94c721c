// What a processor of a family without a vector form runs, as far as the forms ask: its
// baseline.

#include "platform/platform.h"

bool processorRuns(instructionSet set) {
    return set == instructionSet::base;
}
