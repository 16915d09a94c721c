# shellcheck shell=bash

stage_bench() {
    # Built only: bench/run measures, on a quiet machine.
    tools/install-deps cmake make g++ libbenchmark-dev
    cmake -S . -B build-bench-ci -DCMAKE_BUILD_TYPE=Release -DCLASSTREE_BENCH=ON \
        -DCLASSTREE_TESTS=OFF
    cmake --build build-bench-ci -j "$(build_width)"
    # The timing scripts, two rounds each on the examples, so that they stay runnable.
    tools/install-deps python3 util-linux
    bench/compare-builds --rounds 2 build-bench-ci/classtree build-bench-ci/classtree examples
    bench/forms-over-floor --rounds 2 --against plain build-bench-ci examples
}
