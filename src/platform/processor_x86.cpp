// What an x86 processor runs, by CPUID, on every system: the compiler's library also asks the
// system whether it keeps the AVX registers.

#include "platform/platform.h"

bool processorRuns(instructionSet set) {
    __builtin_cpu_init();
    switch (set) {
    case instructionSet::base:
        return true;
    case instructionSet::sse2:
        return __builtin_cpu_supports("sse2");
    case instructionSet::avx2:
        return __builtin_cpu_supports("avx2");
    case instructionSet::neon:
        break;
    }
    return false;
}
