# shellcheck shell=bash
# .ci/run sources this with errexit on, after .ci/lib.sh, whose variables it shares.
# shellcheck disable=SC2034,SC2154

# The .deb of one architecture (one of deb_arches): built, checked by lintian, unpacked and run.
# The others are cross-built against the target's libraries as Debian's multiarch installs them
# (libc6:ARCH and libstdc++6:ARCH), and run under QEMU with those libraries and their loader, as on
# the target itself.
#   package_one DEB
package_one() {
    local architecture=$1 build arch triple qemu machine run=()
    if [ "$architecture" = amd64 ]; then
        build=build
        timeout 300 cmake -S . -B "$build"
    else
        deb_target "$architecture"
        cross_target "$arch"
        build=build-deb-$architecture
        timeout 300 cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="cmake/$triple.cmake" \
            -DCLASSTREE_TESTS=OFF
        run=("$qemu")
    fi
    timeout 900 cmake --build "$build" -j "$build_jobs" --target classtree
    rm -f "$build"/classtree_*.deb*
    (cd "$build" && cpack -G DEB)
    local package
    package="$(echo "$build/classtree_"*"_$architecture.deb")"
    (cd "$build" && sha256sum --check --strict "$(basename "$package").sha256")
    dpkg-deb -I "$package"
    dpkg-deb -c "$package"
    [ "$(dpkg-deb -f "$package" Package)" = classtree ]
    [ "$(dpkg-deb -f "$package" Architecture)" = "$architecture" ]
    # What the program links, each with the version that its symbols need, as dpkg-shlibdeps
    # finds them in the packages of the target's architecture.
    local depends
    depends="$(dpkg-deb -f "$package" Depends)"
    [ "$(tr ',' '\n' <<<"$depends" | sed 's/^ *\([^ ]*\) (>= [^)]*)$/\1/' | sort | tr '\n' ' ')" = \
        "libc6 libgcc-s1 libstdc++6 " ]
    timeout 300 lintian --pedantic --display-info --fail-on error,warning "$package"
    local unpacked=$build/deb-unpacked
    rm -rf "$unpacked"
    mkdir "$unpacked"
    dpkg -x "$package" "$unpacked"
    test -x "$unpacked/usr/bin/classtree"
    if [ "$architecture" != amd64 ]; then
        check_machine "$arch" "$unpacked/usr/bin/classtree"
    fi
    gzip -t "$unpacked/usr/share/man/man1/classtree.1.gz"
    gzip -t "$unpacked/usr/share/doc/classtree/changelog.gz"
    test -f "$unpacked/usr/share/doc/classtree/copyright"
    local tree
    for tree in examples "$unpacked/usr/share/doc/classtree/examples"; do
        expect_listing "$unpacked" '' setsid -w "${run[@]}" "$unpacked/usr/bin/classtree" "$tree"
    done
    clears_as_entry "$unpacked/usr/share/doc/classtree" "$build/terminals" "${run[@]}" \
        "$PWD/$unpacked/usr/bin/classtree"
    echo ">> $architecture: $(basename "$package"), Depends: $depends; lintian finds nothing," \
        "it lists the example and clears as dumb, screen and xterm-256color say"
}

stage_package() {
    local architecture arch triple qemu machine packages=()
    for architecture in "${deb_arches[@]}"; do
        if [ "$architecture" != amd64 ]; then
            deb_target "$architecture"
            cross_target "$arch"
            packages+=("g++-$triple" "libc6:$architecture" "libstdc++6:$architecture")
        fi
    done
    tools/install-deps cmake make g++ dpkg-dev file binutils lintian qemu-user \
        "${packages[@]}"
    side_by_side package_one build-package-logs "${deb_arches[@]}"
}
