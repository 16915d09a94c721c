# shellcheck shell=bash

stage_windows() {
    tools/install-deps cmake make g++-mingw-w64-x86-64-posix wine64 wine zip
    # A prefix of its own, owned by whoever runs this; Wine's background services are started
    # before ctest, or they would hold its output pipe open.
    WINEPREFIX="$(mktemp -d)"
    export WINEPREFIX WINEDEBUG=-all
    # Wine keeps Windows names on disk in the locale's encoding: only a UTF-8 one holds them all.
    export LC_ALL=C.UTF-8
    trap 'timeout 30 wineserver -k || true; rm -rf "$WINEPREFIX"' EXIT
    timeout 60 wineserver -p
    timeout 120 wineboot -i >/dev/null 2>&1
    # Wine hides dot-files, Windows does not.
    timeout 60 wine reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f >/dev/null
    timeout 120 cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
    timeout 600 cmake --build build-windows -j "$(build_width)"
    # Wine now and then fails to start a test program at all: a failed test runs up to twice more.
    (cd build-windows && timeout 900 ctest --output-on-failure --timeout 60 --repeat until-pass:3)

    echo "-- Windows zip: build, unpack, run"
    rm -f build-windows/classtree-*-win64.zip*
    (cd build-windows && cpack -G ZIP)
    local zip unzipped=build-windows/zip-unpacked folder
    zip="$(echo build-windows/classtree-*-win64.zip)"
    (cd build-windows && sha256sum --check --strict "$(basename "$zip").sha256")
    rm -rf "$unzipped"
    mkdir "$unzipped"
    (cd "$unzipped" && cmake -E tar xf "../$(basename "$zip")")
    folder="$unzipped/$(basename "$zip" .zip)"
    [ "$(cd "$folder" && find . -type f | LC_ALL=C sort | tr '\n' ' ')" = \
        "./CHANGELOG.md ./LICENSE ./README.md ./classtree.exe $(example_files) " ]
    expect_listing "$unzipped" '\r' sh -c 'cd "$1" && shift && exec "$@"' - "$folder" \
        timeout 60 wine classtree.exe examples
    timeout 30 wineserver -k || true
    rm -rf "$WINEPREFIX"
    trap - EXIT
}
