#!/usr/bin/env bash
# A sandbox that starts while another run has one zfs-fuse mount over another at the same folder
# (a restore mounts the clone of a share's snapshot where the share's dataset is mounted) leaves
# that run's mounts as they are: the other run's clients keep the clone, not the folder beneath.
#
#   sandbox_stacked_mount_test.sh INIT_PROGRAM
set -uo pipefail
repo=$(cd "$(dirname "$0")/../../.." && pwd)
init_program=${1:?the built kavor-sandbox-init}

if ! reason=$(bash "$repo/scripts/sandbox" --check --init-program "$init_program"); then
    echo "$reason"
    exit 77
fi
source "$repo/tests/support/zfs-fixture"
. "$repo/tests/support/shell_expect.sh"

zfs_fixture_begin
zfs_fixture_pool stacked || exit 1
pool=$stacked

# The other run: a folder that is a shared bind mount of itself, as scripts/sandbox makes its run
# folder, with the share's dataset and over it the clone of its snapshot at one mount point.
run="$ZFS_FIXTURE_TMP/run"
point="$run/share"
clean_up() {
    /sbin/zfs unmount "$pool/share:_:s1" 2>/dev/null
    /sbin/zfs unmount "$pool/share" 2>/dev/null
    umount "$run" 2>/dev/null
    zfs_fixture_end
}
trap clean_up EXIT
mkdir "$run" && mount --bind "$run" "$run" && mount --make-shared "$run" || exit 1
/sbin/zfs create -o mountpoint="$point" "$pool/share" &&
    /sbin/zfs snapshot "$pool/share@s1" &&
    /sbin/zfs clone "$pool/share@s1" "$pool/share:_:s1" &&
    /sbin/zfs set mountpoint="$point" "$pool/share:_:s1" || exit 1

# The dataset mounted last at a folder is the one its users see.
topmost_at() {
    local id parent devs root mount options source="" line
    while IFS= read -r line; do
        read -r id parent devs root mount options <<<"${line%% - *}"
        printf -v mount '%b' "$mount"
        [ "$mount" = "$1" ] || continue
        read -r _ source _ <<<"${line#* - }"
    done </proc/self/mountinfo
    echo "$source"
}
expect "the clone is mounted over the share's dataset before" "$pool/share:_:s1" "$(topmost_at "$point")"

out=$(bash "$repo/scripts/sandbox" --init-program "$init_program" -- true 2>&1)
expect "the sandbox's exit code" 0 "$?"
expect "the sandbox's output" "" "$out"

expect "the clone is still mounted over the share's dataset" "$pool/share:_:s1" "$(topmost_at "$point")"
expect "ZFS still calls the clone mounted" "yes" "$(/sbin/zfs get -H -o value mounted "$pool/share:_:s1")"
expect "ZFS still calls the share's dataset mounted" "yes" "$(/sbin/zfs get -H -o value mounted "$pool/share")"
exit $((failures > 0))
