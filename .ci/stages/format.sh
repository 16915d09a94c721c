# shellcheck shell=bash

stage_format() {
    tools/install-deps clang-format findutils
    local files=()
    mapfile -t files < <(find src tests bench -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
    if [ ${#files[@]} -eq 0 ]; then
        echo "format: no C++ source found under src, tests or bench" >&2
        return 1
    fi
    echo "checking ${#files[@]} files"
    clang-format --dry-run --Werror "${files[@]}"
}
