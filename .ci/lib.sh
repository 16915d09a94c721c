# shellcheck shell=bash
# The helpers of more than one stage, and the check of /dev that .ci/run makes around each
# stage. .ci/run sources this before the stages, which read the variables that it sets.
# shellcheck disable=SC2034

# Runs COMMAND... with no input, its output into DIR/listing, and compares that with the listing
# of examples/ that the README shows; EOL is what ends each line before its line feed.
#   expect_listing DIR EOL COMMAND...
expect_listing() {
    local dir=$1 eol=$2
    shift 2
    printf "Shape$eol\n\tCircle$eol\n\t\tRing$eol\n\tSquare$eol\n" >"$dir/expected"
    "$@" >"$dir/listing" </dev/null
    cmp "$dir/expected" "$dir/listing"
}

# The files of examples/ as an archive's folder holds them, "./examples/..." in byte order, each
# followed by a space.
example_files() {
    git ls-files examples | LC_ALL=C sort | sed 's|^|./|' | tr '\n' ' ' | sed 's/ $//'
}

# Runs COMMAND... (a program and its first words) on examples/ in FOLDER, on a pseudo-terminal
# (script(1)) as TERM=dumb, screen and xterm-256color, a key typed after two seconds, and checks
# that what it shows before the listing is the entry's clear followed by its E3, as tput gives
# them: nothing on dumb, no scrollback erased on screen. What each showed is kept in LOGS.
#   clears_as_entry FOLDER LOGS COMMAND...
clears_as_entry() {
    local folder=$1 logs=$2 term expected shown
    shift 2
    mkdir -p "$logs"
    for term in dumb screen xterm-256color; do
        expected="$(tput -T "$term" -x clear 2>/dev/null || true)"
        if [ -n "$expected" ]; then
            expected+="$(tput -T "$term" E3 2>/dev/null || true)"
        fi
        (
            sleep 2
            printf x
        ) | (cd "$folder" && TERM=$term timeout 60 script -qec "$* examples" /dev/null) \
            >"$logs/on-$term"
        # A key typed before the program took the terminal is echoed ahead of it.
        shown="$(LC_ALL=C sed -n '1 { s/Shape.*//; s/^x//; p; q; }' "$logs/on-$term")"
        if [ "$shown" != "$expected" ]; then
            echo "on TERM=$term the clear was $(printf %s "$shown" | od -An -c | xargs)," \
                "not $(printf %s "$expected" | od -An -c | xargs)" >&2
            return 1
        fi
    done
}

# The nine cross targets, by the processor name that their toolchain files and archives use.
cross_arches=(i686 armv7 armv5te aarch64 mips64el mipsel powerpc64le s390x riscv64)

# Sets triple (Debian's cross-compiler triple, after which the toolchain file is named), qemu (the
# emulator) and machine (what file(1) calls the processor) for ARCH.
#   cross_target ARCH
cross_target() {
    case "$1" in
    i686) triple=i686-linux-gnu qemu=qemu-i386 machine='Intel 80386' ;;
    armv7) triple=arm-linux-gnueabihf qemu=qemu-arm machine='ARM, EABI5' ;;
    armv5te) triple=arm-linux-gnueabi qemu=qemu-arm machine='ARM, EABI5' ;;
    aarch64) triple=aarch64-linux-gnu qemu=qemu-aarch64 machine='ARM aarch64' ;;
    mips64el) triple=mips64el-linux-gnuabi64 qemu=qemu-mips64el machine='LSB .*MIPS64' ;;
    mipsel) triple=mipsel-linux-gnu qemu=qemu-mipsel machine='LSB .*MIPS32' ;;
    powerpc64le) triple=powerpc64le-linux-gnu qemu=qemu-ppc64le machine='LSB .*PowerPC' ;;
    s390x) triple=s390x-linux-gnu qemu=qemu-s390x machine='IBM S/390' ;;
    riscv64) triple=riscv64-linux-gnu qemu=qemu-riscv64 machine='UCB RISC-V' ;;
    *)
        echo "cross_target: unknown processor '$1'" >&2
        return 1
        ;;
    esac
}

# Checks that BINARY is a program for ARCH; the two 32-bit ARMs differ only in their attributes:
# the processor's generation, and floating-point arguments in registers (hard float) or not.
#   check_machine ARCH BINARY
check_machine() {
    local triple qemu machine attributes
    cross_target "$1"
    file "$2"
    file "$2" | grep -q "$machine"
    case "$1" in
    armv7 | armv5te)
        attributes="$(readelf -A "$2")"
        if [ "$1" = armv7 ]; then
            grep -q 'Tag_CPU_arch: v7$' <<<"$attributes"
            grep -q 'Tag_ABI_VFP_args: VFP registers' <<<"$attributes"
        else
            grep -q 'Tag_CPU_arch: v5TE$' <<<"$attributes"
            if grep -q 'Tag_ABI_VFP_args' <<<"$attributes"; then
                echo "$2: floating-point arguments in registers, not armel's" >&2
                return 1
            fi
        fi
        ;;
    esac
}

# The Debian packages of the cross compilers of cross_arches, one a line.
cross_compilers() {
    local arch triple qemu machine
    for arch in "${cross_arches[@]}"; do
        cross_target "$arch"
        echo "g++-$triple"
    done
}

# How many compilers a stage's build runs at once: every processor, and at least 4.
build_width() {
    local n
    n="$(nproc)"
    echo $((n > 4 ? n : 4))
}

# Runs FUNCTION ARCH for each ARCH, side by side, as many at once as there are processors, each in
# a subshell of its own with its output in LOGS/ARCH.log; build_jobs tells each how many
# processors it may take. Then, in the order given, prints the lines that a run marked (">> ")
# of each that passed, and the whole log of each that failed; fails if any failed.
#   side_by_side FUNCTION LOGS ARCH...
side_by_side() {
    local run=$1 logs=$2 arch slots status rc failed=()
    shift 2
    slots="$(nproc)"
    build_jobs=$(((slots + $# - 1) / $#))
    rm -rf "$logs"
    mkdir -p "$logs"
    for arch in "$@"; do
        while [ "$(running_in "$logs")" -ge "$slots" ]; do
            rc=0
            wait -n || rc=$?
            # No child left to wait for (127): a run was killed before it could say it ended.
            [ "$rc" -ne 127 ] || break
        done
        touch "$logs/$arch.running"
        # errexit is off around the run, so that its status is written down, and on again in it.
        {
            set +e
            (
                set -e
                "$run" "$arch"
            ) >"$logs/$arch.log" 2>&1
            echo $? >"$logs/$arch.status"
            rm "$logs/$arch.running"
        } &
    done
    wait
    for arch in "$@"; do
        status="$(cat "$logs/$arch.status")"
        if [ "$status" -eq 0 ]; then
            sed -n 's/^>> //p' "$logs/$arch.log"
        else
            failed+=("$arch")
            echo "-- $arch FAILED (status $status); its log, $logs/$arch.log:"
            sed 's/^/   | /' "$logs/$arch.log"
        fi
    done
    if [ ${#failed[@]} -ne 0 ]; then
        echo "-- failed: ${failed[*]}" >&2
        return 1
    fi
}

# How many runs of side_by_side are still going in LOGS.
#   running_in LOGS
running_in() {
    find "$1" -maxdepth 1 -name '*.running' | wc -l
}

# The architectures that get a .deb, by Debian's names: the machine's own and three cross-built.
deb_arches=(amd64 arm64 armhf i386)

# Sets arch (the processor name of cross_arches) for the Debian architecture DEB.
#   deb_target DEB
deb_target() {
    case "$1" in
    arm64) arch=aarch64 ;;
    armhf) arch=armv7 ;;
    i386) arch=i686 ;;
    *)
        echo "deb_target: no cross target for '$1'" >&2
        return 1
        ;;
    esac
}

# Runs the scanner's suites of BUILD, and its program on the example, under QEMU -cpu CPU
# OPTION..., with their output in BUILD/cpu-CPU/; then checks that the forms which the build's
# classtree_form --list says run there are exactly FORMS (names separated by spaces, in any
# order): each form the processor has, and none that it lacks. Its lines start with
# ">> LABEL -cpu CPU".
#   on_cpu LABEL BUILD CPU FORMS QEMU [OPTION...]
on_cpu() {
    local label=$1 build=$2 cpu=$3 forms=$4 qemu=$5 suite listed
    shift 5
    local out="$build/cpu-$cpu"
    rm -rf "$out"
    mkdir -p "$out"
    for suite in scanner_tests scanner_compare_tests; do
        timeout 600 "$qemu" -cpu "$cpu" "$@" "$build/tests/$suite" --gtest_brief=1 \
            >"$out/$suite.log"
        tail -n 1 "$out/$suite.log" | sed "s/^/>> $label -cpu $cpu $suite: /"
    done
    expect_listing "$out" '' setsid -w "$qemu" -cpu "$cpu" "$@" "$build/classtree" examples
    listed="$("$qemu" -cpu "$cpu" "$@" "$build/bench/classtree_form" --list | tr ' ' '\n' |
        LC_ALL=C sort | xargs)"
    forms="$(tr ' ' '\n' <<<"$forms" | LC_ALL=C sort | xargs)"
    if [ "$listed" != "$forms" ]; then
        echo ">> $label -cpu $cpu: the forms that run are '$listed', not '$forms'" >&2
        return 1
    fi
    echo ">> $label -cpu $cpu: the forms $forms run, and no other; the example's listing is right"
}

# The nodes under /dev, one a line: its name, a tab, its file system and inode (which tell it
# from a node made later under the same name), a tab, its mode and owner. What programs keep in
# /dev/shm and /dev/mqueue (the test suites' scratch trees among them) is left out, and so are the
# terminals in /dev/pts: each goes at the terminal's last close, and the next terminal opened
# takes its name and inode, with a mode and owner of its own.
dev_nodes() {
    find /dev -ignore_readdir_race \( -path '/dev/shm/*' -o -path '/dev/mqueue/*' -o \
        -path '/dev/pts/[0-9]*' \) -prune -o -printf '%p\t%D:%i\t%#m %u:%g\n'
}

# Fails, naming each, when a node that dev_nodes listed in BEFORE, ahead of STAGE, is still there
# after it with another mode or owner; what a stage changes there outlasts it, and the next stage
# runs with it (apt's download sandbox cannot open a /dev/null of mode 0700).
#   check_dev STAGE BEFORE
check_dev() {
    local changed
    changed="$(dev_nodes | awk -F '\t' '
        NR == FNR { before[$1 FS $2] = $3; next }
        ($1 FS $2) in before && before[$1 FS $2] != $3 {
            print "   " $1 ": " before[$1 FS $2] " before, " $3 " after"
        }' <(printf '%s\n' "$2") -)"
    if [ -n "$changed" ]; then
        echo "== $1 changed the mode or owner of nodes under /dev:" >&2
        echo "$changed" >&2
        return 1
    fi
}
