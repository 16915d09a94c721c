# shellcheck shell=bash
# .ci/run sources this with errexit on, after .ci/lib.sh, whose variables it shares.
# shellcheck disable=SC2034,SC2154,SC2164

# One architecture of the cross stage: its build, its suites and the example under QEMU.
#   cross_one ARCH
cross_one() {
    local arch=$1 triple qemu machine started=$SECONDS
    cross_target "$arch"
    echo ">> $arch: cross-built with $triple-g++; its suites and the example run under $qemu"
    # With the benchmarks' programs, for classtree_form --list.
    timeout 300 cmake -S . -B "build-$arch" -DCMAKE_TOOLCHAIN_FILE="cmake/$triple.cmake" \
        -DCLASSTREE_BENCH=ON
    timeout 1800 cmake --build "build-$arch" -j "$build_jobs"
    check_machine "$arch" "build-$arch/classtree"
    (
        cd "build-$arch"
        timeout 1200 ctest --output-on-failure -j "$build_jobs" | tee ctest.log
        sed -n 's/^\(100% tests passed.*\)/>> '"$arch"': \1/p' ctest.log
        ctest -L skipped_under_emulator -V |
            sed -n 's/^[0-9]*: \([a-z_]* skipped under QEMU: .*\)/>> '"$arch"': \1/p'
    )
    # As the toolchain file runs it: past any C library of the target's installed on the host.
    expect_listing "build-$arch" '' \
        setsid -w "$qemu" -L "/usr/$triple" -E LD_LIBRARY_PATH=/lib "build-$arch/classtree" examples
    # Where the vector forms are optional, the scanner's suites and the example run again on a
    # processor without them, which the fallback must serve alone; where a vector form is the
    # family's base, on the oldest processor of Debian's port, which that form must serve.
    local cpu forms
    case "$arch" in
    i686) cpu=pentium3 forms='plain word' ;;       # no SSE2
    armv7) cpu=cortex-r5f forms='plain word' ;;    # ARMv7 with VFPv3-D16 and no NEON
    powerpc64le) cpu=power8 forms='plain word vsx' ;; # the base of Debian's ppc64el
    *) cpu= ;;
    esac
    if [ -n "$cpu" ]; then
        on_cpu "$arch" "build-$arch" "$cpu" "$forms" "$qemu" -L "/usr/$triple" \
            -E LD_LIBRARY_PATH=/lib
    fi
    echo ">> $arch: the example's listing is right; done in $((SECONDS - started)) s"
}

stage_cross() {
    local arch triple qemu machine compilers
    mapfile -t compilers < <(cross_compilers)
    tools/install-deps cmake make file binutils googletest locales qemu-user "${compilers[@]}"
    side_by_side cross_one build-cross-logs "${cross_arches[@]}"
}
