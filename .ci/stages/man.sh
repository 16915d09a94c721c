# shellcheck shell=bash

stage_man() {
    tools/install-deps groff-base
    local warnings
    warnings="$(groff -ww -z -man doc/classtree.1 2>&1)"
    if [ -n "$warnings" ]; then
        echo "$warnings"
        return 1
    fi
}
