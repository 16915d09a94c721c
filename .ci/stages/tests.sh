# shellcheck shell=bash

stage_tests() {
    # The README's test command, as it stands there; the last command, so its status is the
    # stage's.
    tools/install-deps test && cmake -S . -B build && cmake --build build -j 4 --target check
}
