# shellcheck shell=bash
# .ci/run sources this with errexit on, after .ci/lib.sh, whose variables it shares.
# shellcheck disable=SC2034,SC2154

# The portable archive of one processor, ARCH as its name says it (x86_64, or one of
# cross_arches): built, unpacked and run, also in a root that holds nothing but the program, the
# tree and, for another processor, QEMU with what QEMU itself links.
#   portable_one ARCH
portable_one() {
    local arch=$1 build triple qemu machine linked run=()
    if [ "$arch" = x86_64 ]; then
        build=build-portable
        timeout 300 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCLASSTREE_PORTABLE=ON \
            -DCLASSTREE_TESTS=OFF
    else
        cross_target "$arch"
        build=build-portable-$arch
        timeout 300 cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="cmake/$triple.cmake" \
            -DCMAKE_BUILD_TYPE=Release -DCLASSTREE_PORTABLE=ON -DCLASSTREE_TESTS=OFF
        # Without -L: a program that needed a loader or a library of its own processor would not
        # start.
        run=("$(command -v "$qemu")")
    fi
    timeout 900 cmake --build "$build" -j "$build_jobs" --target classtree
    rm -f "$build"/classtree-*-linux.tar.gz*
    (cd "$build" && cpack -G TGZ)
    local archive unpacked=$build/unpacked
    archive="$(echo "$build/classtree-"*"-$arch-linux.tar.gz")"
    (cd "$build" && sha256sum --check --strict "$(basename "$archive").sha256")
    rm -rf "$unpacked"
    mkdir "$unpacked"
    tar -xzf "$archive" -C "$unpacked"
    local folder
    folder="$unpacked/$(basename "$archive" .tar.gz)"
    [ "$(cd "$folder" && find . -type f | LC_ALL=C sort | tr '\n' ' ')" = \
        "./CHANGELOG.md ./LICENSE ./README.md ./classtree ./classtree.1 $(example_files) " ]
    # Position-independent where the C library can start such a program without a loader.
    case "$arch" in
    x86_64 | i686 | aarch64) linked='static-pie linked' ;;
    *) linked='statically linked' ;;
    esac
    if [ "$arch" = x86_64 ]; then
        file "$folder/classtree"
        file "$folder/classtree" | grep -q 'x86-64'
    else
        check_machine "$arch" "$folder/classtree"
    fi
    file "$folder/classtree" | grep -q "$linked"
    # As the README runs it: in the unpacked folder, on the examples beside the program.
    expect_listing "$unpacked" '' sh -c 'cd "$1" && shift && exec "$@"' - "$folder" \
        setsid -w "${run[@]}" ./classtree examples
    clears_as_entry "$folder" "$build/terminals" "${run[@]}" ./classtree
    echo ">> $arch: it clears as dumb, screen and xterm-256color say"
    if [ "$(id -u)" -eq 0 ]; then
        local bare=$build/bare
        rm -rf "$bare"
        mkdir "$bare"
        cp "$folder/classtree" "$bare/"
        cp -r examples "$bare/"
        if [ ${#run[@]} -ne 0 ]; then
            cp --parents "${run[0]}" "$bare/"
            ldd "${run[0]}" | awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^\//) print $i }' |
                xargs -r cp -L --parents -t "$bare/"
        fi
        expect_listing "$unpacked" '' setsid -w chroot "$bare" "${run[@]}" /classtree examples
        echo ">> $arch: $(basename "$archive") lists the example, also in a root of its own"
    else
        echo ">> $arch: $(basename "$archive") lists the example (not root: no chroot)"
    fi
}

stage_portable() {
    local arch triple qemu machine compilers
    mapfile -t compilers < <(cross_compilers)
    tools/install-deps cmake make g++ file binutils qemu-user "${compilers[@]}"
    side_by_side portable_one build-portable-logs x86_64 "${cross_arches[@]}"
}
