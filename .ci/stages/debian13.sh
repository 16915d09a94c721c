# shellcheck shell=bash

# The debian13 stage's root, a fresh minimal Debian 13 as debootstrap makes it, is kept here
# between runs and made anew when it is a week old or came from another mirror.
debian13_cache=/var/cache/classtree-ci/debian13-minbase.tar.gz

# The archive that the host's apt installs its release from (not its security or updates suites).
host_mirror() {
    apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 'Created-By: Packages' |
        awk '$1 !~ /-/ { sub(/\/$/, "", $2); print $2; exit }'
}

# The mount points at ROOT and below it, deepest first.
#   mounts_below ROOT
mounts_below() {
    awk -v root="$1" '$5 == root || index($5, root "/") == 1 { print $5 }' /proc/self/mountinfo |
        sort -r
}

# Ends what still runs in ROOT, unmounts everything below it and removes it; a root that
# something is still mounted in is left where it is.
#   leave_root ROOT
leave_root() {
    local root=$1 pid mount
    [ -d "$root" ] || return 0
    for pid in /proc/[0-9]*; do
        if [ "$(readlink "$pid/root" 2>/dev/null)" = "$root" ]; then
            kill -KILL "${pid#/proc/}" 2>/dev/null || true
        fi
    done
    for mount in $(mounts_below "$root"); do
        umount "$mount" 2>/dev/null || umount --lazy "$mount"
    done
    if [ -n "$(mounts_below "$root")" ]; then
        echo "-- debian13: something is still mounted below $root; it is left there" >&2
        return 1
    fi
    rm -rf --one-file-system "$root"
}

# Runs COMMAND in ROOT as root, with the environment of a fresh login and no terminal; what it
# writes on standard output goes to LOG as well. Its input is empty, or with ANSWER the answer
# it gives every question (apt asks before it removes a package). It runs in the background and
# is waited for, so that a signal ends the wait at once, and the stage with it.
#   in_root ROOT LOG COMMAND [ANSWER]
in_root() {
    (
        # yes ends by SIGPIPE once the command is done, which is no failure.
        if [ $# -ge 4 ]; then
            yes "$4" 2>/dev/null || true
        fi | setsid -w chroot "$1" /usr/bin/env -i HOME=/root \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin CI=true \
            /bin/sh -c "$3" | tee "$2"
    ) &
    wait $!
}

# The lines of the first block of code after the README's heading HEADING, in the README at
# PATH.
#   readme_block PATH HEADING
readme_block() {
    awk -v heading="$2" '$0 == heading { part = 1; next }
        part && /^```/ { if (block) exit; block = 1; next }
        block && NF { print }' "$1"
}

stage_debian13() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "debian13: debootstrap and chroot need root" >&2
        return 1
    fi
    tools/install-deps debootstrap git
    local mirror commit root="$PWD/build-debian13/root"
    mirror="$(host_mirror)"
    if [ -z "$mirror" ]; then
        echo "debian13: the host's apt names no Debian archive" >&2
        return 1
    fi
    commit="$(git rev-parse HEAD)"
    if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
        echo "-- debian13: this tests the commit $commit; what is not committed is not in it"
    fi
    local step=$SECONDS
    # Left by a run that was cut short.
    leave_root "$root"
    mkdir -p "$root"
    # Expanded now: the local is gone by the time a failure ends the run.
    trap "leave_root '$root'" EXIT
    # A signal ends the stage through its EXIT trap.
    trap 'exit 1' HUP INT TERM
    if [ -n "$(find "$debian13_cache" -mmin -$((7 * 24 * 60)) 2>/dev/null)" ] &&
        [ "$(cat "$debian13_cache.mirror" 2>/dev/null)" = "$mirror" ]; then
        echo "-- debian13: the root kept in $debian13_cache"
        tar -xpzf "$debian13_cache" --numeric-owner -C "$root"
    else
        echo "-- debian13: a new root from $mirror, kept in $debian13_cache"
        debootstrap --variant=minbase trixie "$root" "$mirror"
        [ -z "$(mounts_below "$root")" ]
        mkdir -p "$(dirname "$debian13_cache")"
        tar -czf "$debian13_cache.$$" --numeric-owner -C "$root" .
        printf '%s\n' "$mirror" >"$debian13_cache.mirror"
        mv -f "$debian13_cache.$$" "$debian13_cache"
    fi
    grep -q '^VERSION_ID="13"' "$root/etc/os-release"
    echo "-- debian13: the root is there after $((SECONDS - step)) s"
    # / a mount point of its own, as on a real system, so that a test can make its mounts private.
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount -t sysfs -o ro sysfs "$root/sys"
    mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts "$root/dev/pts"
    mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
    cp /etc/resolv.conf "$root/etc/resolv.conf"

    # The README asks for a system with git, which a clone needs anyway.
    in_root "$root" build-debian13/git.log "apt-get update -q &&
        DEBIAN_FRONTEND=noninteractive apt-get install -q -y --no-install-recommends git"
    git clone --quiet --no-hardlinks --no-checkout "$PWD" "$root/root/classtree"
    git -C "$root/root/classtree" checkout --quiet --detach "$commit"
    local commands=() command n=0
    # The lines of the first block of code after the Quick start's heading.
    mapfile -t commands < <(readme_block "$root/root/classtree/README.md" '## Quick start')
    if [ ${#commands[@]} -ne 2 ]; then
        echo "debian13: the README's Quick start shows ${#commands[@]} commands, not two" >&2
        return 1
    fi
    step=$SECONDS
    for command in "${commands[@]}"; do
        n=$((n + 1))
        echo "-- debian13: $command"
        in_root "$root" "build-debian13/command-$n.log" "cd /root/classtree && $command"
        echo "-- debian13: command $n done in $((SECONDS - step)) s"
        step=$SECONDS
    done
    # The first ends by listing the example tree.
    printf 'Shape\n\tCircle\n\t\tRing\n\tSquare\n' >build-debian13/expected
    tail -n 4 build-debian13/command-1.log | cmp build-debian13/expected -
    # With all there, the README says, install-deps does nothing.
    in_root "$root" build-debian13/again.log "cd /root/classtree && tools/install-deps test 2>&1"
    if [ -s build-debian13/again.log ]; then
        echo "debian13: tools/install-deps test did not find everything there" >&2
        return 1
    fi
    # Then the Debian package as the Install section makes it, each command from the clone's
    # top, answering yes where apt asks: built, installed, run on its examples, removed.
    mapfile -t commands < <(readme_block "$root/root/classtree/README.md" '### The Debian package')
    if [ ${#commands[@]} -ne 5 ]; then
        echo "debian13: the README's Debian package shows ${#commands[@]} commands, not five" >&2
        return 1
    fi
    n=0
    for command in "${commands[@]}"; do
        n=$((n + 1))
        echo "-- debian13: $command"
        in_root "$root" "build-debian13/package-$n.log" "cd /root/classtree && $command" y
        echo "-- debian13: package command $n done in $((SECONDS - step)) s"
        step=$SECONDS
    done
    # The fourth lists the installed examples; after the fifth the program is gone.
    cmp build-debian13/expected build-debian13/package-4.log
    if [ -e "$root/usr/bin/classtree" ]; then
        echo "debian13: /usr/bin/classtree is still there after the package's removal" >&2
        return 1
    fi
    leave_root "$root"
    trap - EXIT HUP INT TERM
}
