# shellcheck shell=bash

stage_sanitize() {
    tools/install-deps cmake make g++ libgtest-dev
    cmake -S . -B build-asan -DCLASSTREE_SANITIZE=ON
    cmake --build build-asan -j "$(build_width)" --target check
}
