# shellcheck shell=bash

# x86-64 processors without AVX2, one with AVX (SandyBridge) and one without (Nehalem), on which
# the native build's scanner must choose among the plain, word and SSE2 forms alone.
x86_64_cpus=(SandyBridge Nehalem)

# One processor of the cpus stage.
#   cpus_one CPU
cpus_one() {
    on_cpu x86_64 build-x86_64-cpus "$1" 'plain word sse2' qemu-x86_64
}

stage_cpus() {
    tools/install-deps cmake make g++ libgtest-dev libbenchmark-dev qemu-user
    cmake -S . -B build-x86_64-cpus -DCLASSTREE_BENCH=ON
    cmake --build build-x86_64-cpus -j 4 --target classtree scanner_tests scanner_compare_tests \
        classtree_form
    side_by_side cpus_one build-cpus-logs "${x86_64_cpus[@]}"
}
