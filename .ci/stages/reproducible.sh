# shellcheck shell=bash
# .ci/run sources this with errexit on, after .ci/lib.sh, whose variables it shares.
# shellcheck disable=SC2034,SC2154,SC2164

# Checks that the newest entry of CHANGELOG.md names each PACKAGE (a file name) as it stands.
#   changelog_names PACKAGE...
changelog_names() {
    local entry package missing=()
    entry="$(awk '/^## / { if (seen) exit; seen = 1 } seen' CHANGELOG.md | tr -d '`')"
    for package in "$@"; do
        if ! grep -qF -- "$package" <<<"$entry"; then
            missing+=("$package")
        fi
    done
    if [ ${#missing[@]} -ne 0 ]; then
        echo "CHANGELOG.md's newest entry does not name: ${missing[*]}" >&2
        return 1
    fi
}

# Makes one package with the README's commands and nothing set by hand: deb-ARCH (one of
# deb_arches), tgz-ARCH (x86_64 or one of cross_arches) or zip. The tests are left out, or cpack
# would build them all first; the packages do not change with them.
#   pack_one PACKAGE
pack_one() {
    local kind=${1%%-*} architecture=${1#*-} arch triple qemu machine build
    case "$1" in
    deb-amd64)
        build=build
        cmake -S . -B "$build" -DCLASSTREE_TESTS=OFF
        ;;
    deb-*)
        deb_target "$architecture"
        cross_target "$arch"
        build=build-deb-$architecture
        cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="cmake/$triple.cmake" -DCLASSTREE_TESTS=OFF
        ;;
    tgz-x86_64)
        build=build-portable
        cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCLASSTREE_PORTABLE=ON \
            -DCLASSTREE_TESTS=OFF
        ;;
    tgz-*)
        cross_target "$architecture"
        build=build-portable-$architecture
        cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="cmake/$triple.cmake" \
            -DCMAKE_BUILD_TYPE=Release -DCLASSTREE_PORTABLE=ON -DCLASSTREE_TESTS=OFF
        ;;
    zip)
        build=build-windows
        cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
            -DCLASSTREE_TESTS=OFF
        ;;
    esac
    cmake --build "$build" -j "$build_jobs" --target classtree
    case "$kind" in
    deb) (cd "$build" && cpack -G DEB) ;;
    tgz) (cd "$build" && cpack -G TGZ) ;;
    zip) (cd "$build" && cpack -G ZIP) ;;
    esac
    echo ">> made $1 in $build"
}

# Every package that the reproducible stage makes, as pack_one names them.
all_packages() {
    local architecture
    for architecture in "${deb_arches[@]}"; do
        echo "deb-$architecture"
    done
    for architecture in x86_64 "${cross_arches[@]}"; do
        echo "tgz-$architecture"
    done
    echo zip
}

# Clones COMMIT into FOLDER and makes every package there, side by side, under the umask and
# time zone given.
#   build_packages COMMIT FOLDER UMASK TZ
build_packages() {
    (
        umask "$3"
        export TZ="$4"
        unset SOURCE_DATE_EPOCH
        git clone --quiet --no-checkout "$PWD" "$2"
        git -C "$2" checkout --quiet --detach "$1"
        cd "$2"
        local packages=()
        mapfile -t packages < <(all_packages)
        side_by_side pack_one build-logs "${packages[@]}"
    )
}

# Says where two packages that should be one differ: in their listings of members, and which
# members differ.
#   package_differences PACKAGE_A PACKAGE_B SCRATCH
package_differences() {
    local side package listing tree
    for side in a b; do
        if [ "$side" = a ]; then package=$1; else package=$2; fi
        listing="$3/listing-$side"
        tree="$3/tree-$side"
        rm -rf "$tree"
        mkdir -p "$tree"
        case "$package" in
        *.deb)
            dpkg-deb --info "$package" >"$listing"
            ar tv "$package" >>"$listing"
            dpkg-deb --contents "$package" >>"$listing"
            dpkg-deb --raw-extract "$package" "$tree"
            ;;
        *.tar.gz)
            tar --list --verbose --full-time --utc -zf "$package" >"$listing"
            tar -xzf "$package" -C "$tree"
            ;;
        *.zip)
            unzip -Zv "$package" >"$listing"
            unzip -q "$package" -d "$tree"
            ;;
        esac
    done
    echo "-- $(basename "$1"): the listings of members (- from $1, + from $2):"
    diff -u "$3/listing-a" "$3/listing-b" || true
    echo "-- $(basename "$1"): members whose bytes differ:"
    diff -rq "$3/tree-a" "$3/tree-b" || true
}

stage_reproducible() {
    local architecture arch triple qemu machine packages
    mapfile -t packages < <(cross_compilers)
    for architecture in "${deb_arches[@]}"; do
        if [ "$architecture" != amd64 ]; then
            packages+=("libc6:$architecture" "libstdc++6:$architecture")
        fi
    done
    tools/install-deps cmake make g++ dpkg-dev file binutils git unzip zip \
        g++-mingw-w64-x86-64-posix "${packages[@]}"
    local commit root
    commit="$(git rev-parse HEAD)"
    if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
        echo "-- reproducible: this builds the commit $commit; what is not committed is not in it"
    fi
    root="$(mktemp -d)"
    # Expanded now: the local is gone by the time a failure ends the run.
    trap "rm -rf '$root'" EXIT
    # Two folders of different lengths, umasks and time zones, packed some seconds apart.
    local first="$root/a" second="$root/a-much-longer-folder-name"
    echo "-- packing $commit in $first"
    build_packages "$commit" "$first" 022 UTC0
    sleep 2
    echo "-- packing $commit in $second"
    build_packages "$commit" "$second" 002 XYZ-9

    local made=() package differ=0 expected
    mapfile -t made < <(cd "$first" && ls build*/classtree_*.deb build*/classtree-*-linux.tar.gz \
        build*/classtree-*-win64.zip)
    expected="$(all_packages | wc -l)"
    if [ ${#made[@]} -ne "$expected" ]; then
        echo "-- reproducible: $expected packages wanted, ${#made[@]} made: ${made[*]}" >&2
        return 1
    fi
    # The release's changelog names every package it makes.
    local names=()
    for package in "${made[@]}"; do
        names+=("$(basename "$package")")
    done
    changelog_names "${names[@]}"
    for package in "${made[@]}"; do
        (
            cd "$(dirname "$first/$package")"
            sha256sum --check --strict "$(basename "$package").sha256"
        )
        if cmp "$first/$package" "$second/$package" &&
            cmp "$first/$package.sha256" "$second/$package.sha256"; then
            echo "-- the same bytes: $package"
        else
            package_differences "$first/$package" "$second/$package" "$root"
            differ=1
        fi
    done
    # Without SOURCE_DATE_EPOCH, the time in the packages is the commit's.
    local stamp times
    stamp="$(date -u -d "@$(git log -1 --format=%ct "$commit")" '+%F %T')"
    for package in "${made[@]}"; do
        case "$package" in
        *.tar.gz)
            times="$(tar --list --verbose --full-time --utc -zf "$first/$package" |
                awk '{print $4 " " $5}' | sort -u | tr '\n' ' ')"
            if [ "$times" != "$stamp " ]; then
                echo "-- $package: its entries have the times $times, not the commit's ($stamp)" >&2
                differ=1
            fi
            ;;
        esac
    done
    rm -rf "$root"
    trap - EXIT
    [ "$differ" -eq 0 ]
}
