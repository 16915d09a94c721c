# shellcheck shell=bash

stage_fuzz() {
    tools/install-deps cmake make clang-14 libclang-rt-14-dev
    cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-14 -DCLASSTREE_FUZZ=ON \
        -DCLASSTREE_TESTS=OFF
    cmake --build build-fuzz -j "$(build_width)" --target scanner_fuzz terminfo_fuzz
    mkdir -p build-fuzz/corpus build-fuzz/terminfo-corpus
    echo "fuzzing the scanner and the listing for 60 s"
    timeout 150 build-fuzz/scanner_fuzz -max_total_time=60 -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix=build-fuzz/ build-fuzz/corpus tests/fuzz/corpus
    # Inputs up to the 32-bit format's 32 KiB limit and past it, which libFuzzer's default
    # length of about 4 KiB never reaches.
    echo "fuzzing the terminfo reader for 60 s"
    timeout 150 build-fuzz/terminfo_fuzz -max_total_time=60 -max_len=40000 -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=build-fuzz/ \
        build-fuzz/terminfo-corpus tests/fuzz/terminfo
}
