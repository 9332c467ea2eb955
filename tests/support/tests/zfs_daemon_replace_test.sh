#!/usr/bin/env bash
# The ZFS fixture tells a wedged zfs-fuse daemon from a slow one by the wedge bound, and replaces
# only a wedged one, importing the pools of live owners again: their datasets mount again, with
# what was written, and the fixture says which pools it imported and which it could not. The owner
# of a pool it could not import fails naming the replacement.
#
# The daemon is one of the test's own that nobody else uses: the script runs again in new mount
# and PID namespaces where /tmp (the fixture's state folder), /run/zfs (the daemon's socket),
# /run/lock/zfs (its lock) and /var/lib/zfs (its cache) are private tmpfs, and the daemon runs
# under another process name, so that no other run's fixture takes it for the machine's. The
# machine's daemon is neither asked nor signalled; the private one ends with the PID namespace
# however the script ends.
set -uo pipefail
support=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" != inside ]; then
    [ "$(id -u)" = 0 ] || { echo "zfs-fuse and private namespaces need root"; exit 77; }
    [ -c /dev/fuse ] || { echo "/dev/fuse is missing, so zfs-fuse cannot run"; exit 77; }
    [ -x /sbin/zfs-fuse ] && [ -x /sbin/zpool ] && [ -x /sbin/zfs ] ||
        { echo "zfs-fuse is not installed (scripts/install-deps installs it)"; exit 77; }
    unshare --mount --pid --fork true 2>/dev/null || { echo "no private mount and PID namespaces here"; exit 77; }
    # Process 1 of the namespace is the bash below, not this script: zfs-fuse does not become a
    # daemon when its parent is process 1.
    exec unshare --mount --propagation slave --pid --fork --mount-proc --kill-child \
        bash -c 'bash "$0" inside; exit $?' "$0"
fi

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for folder in /tmp /run/zfs "$(readlink -m /var/lock/zfs)" /var/lib/zfs; do
    mkdir -p "$folder" && mount -t tmpfs -o mode=0755 kavor-private-zfs "$folder" ||
        fail "cannot make $folder private"
done
export TMPDIR=/tmp
mkdir /tmp/bin
ln -s /sbin/zfs-fuse /tmp/bin/kvt-test-zfsd

. "$support/shell_expect.sh"
# shellcheck source=../zfs-fixture
source "$support/zfs-fixture"
zfs_fixture_daemon=/tmp/bin/kvt-test-zfsd
zfs_fixture_query_seconds=1
state=$(zfs_fixture_state_folder) || fail "no state folder"

daemon_pid() {
    local pid folder
    IFS=$'\t' read -r pid folder <"$state/daemon" 2>/dev/null && echo "$pid"
}
pool_of() {
    zfs_fixture_pool_create --owner "$1" -- "$2" | awk -F'\t' '$1 == "pool" { print $2 }'
}
mounted_at() {
    local source folder type rest
    while read -r source folder type rest; do
        [ "$type" = fuse.zfs ] && [ "$(printf '%b' "$folder")" = "$1" ] && echo "$source"
    done </proc/mounts
}
contains() {
    local what=$1 pattern=$2 text=$3
    # shellcheck disable=SC2053
    [[ "$text" == $pattern ]] || expect "$what" "$pattern" "$text"
}

out=$(zfs_fixture_check 2>&1) || fail "the fixture did not start a daemon here: $out"
first=$(daemon_pid)
expect "the daemon's process name" kvt-test-zfsd "$(cat "/proc/$first/comm" 2>/dev/null)"

# Two live owners: one whose pool keeps a file, one whose pool's file is gone before the
# replacement.
sleep 600 &
live=$!
sleep 600 &
unlucky=$!
mkdir "/tmp/live owner" "/tmp/unlucky owner" "/tmp/gone owner"
kept=$(pool_of "$live" "/tmp/live owner")
lost=$(pool_of "$unlucky" "/tmp/unlucky owner")
[ -n "$kept" ] && [ -n "$lost" ] || fail "the pools were not made"
root="/tmp/live owner/$kept root"
/sbin/zfs create "$kept/data" || fail "no dataset in $kept"
echo written >"$root/data/file"
# The snapshot commits what was written, so that a killed daemon cannot take it along.
/sbin/zfs snapshot "$kept/data@written" || fail "no snapshot in $kept"
rm -f "/tmp/unlucky owner/$lost vdev 1.img"

# Slow: it answers again within the bound, and stays.
zfs_fixture_wedge_seconds=30
kill -STOP "$first"
(
    sleep 3
    kill -CONT "$first"
) &
out=$(zfs_fixture_check 2>&1)
expect "the check beside a slow daemon" 0 "$?"
contains "the slow daemon is said" "*zfs-fuse ($first) answered after * s: slow, not wedged (the wedge bound is 30 s)*" "$out"
expect "the slow daemon stays" "$first" "$(daemon_pid)"
wait $!

# And an owner that has ended (made after the check above, which destroys such pools).
dead=$(bash -c 'echo $BASHPID')
gone=$(pool_of "$dead" "/tmp/gone owner")
[ -n "$gone" ] || fail "the pool of the owner that ended was not made"

# Wedged: stopped for longer than the bound.
zfs_fixture_wedge_seconds=3
kill -STOP "$first"
out=$(zfs_fixture_check 2>&1)
expect "the check beside a wedged daemon" 0 "$?"
printf '%s\n' "$out"
second=$(daemon_pid)
[ -n "$second" ] && [ "$second" != "$first" ] || fail "the wedged daemon was not replaced: $out"
zfs_fixture_is_daemon "$first" && fail "the wedged daemon $first still runs"
contains "the wedge is said with its bound" \
    "*zfs-fuse ($first) has not answered for * s, the wedge bound (3 s, KAVOR_ZFS_WEDGE_SECONDS): it is wedged; replacing it and importing the pools of live owners again*" \
    "$out"
contains "the live owner's pool is said" \
    "*imported pool $kept of owner $live again; its datasets are mounted again below $root*" "$out"
contains "the pool without its file is said" \
    "*could not import pool $lost of owner $unlucky again: cannot import '$lost': no such pool available*" "$out"
contains "the gone owner's pool is said" "*pool $gone not imported: its owner $dead is gone*" "$out"

expect "the pools of the new daemon" "$kept" "$(/sbin/zpool list -H -o name)"
expect "the dataset is mounted again" "$kept/data" "$(mounted_at "$root/data")"
expect "and zfs-fuse says so" yes "$(/sbin/zfs get -H -o value mounted "$kept/data")"
expect "what was written is there" written "$(cat "$root/data/file" 2>&1)"

# The owner of the lost pool learns of the replacement, at its pool's end as before it.
contains "the loss names the replacement" \
    "zfs-fuse ($first) was wedged and replaced by zfs-fuse ($second) at *, and the pool could not be imported again: cannot import '$lost': no such pool available" \
    "$(zfs_fixture_pool_loss "$lost")"
expect "a pool that was not lost" "" "$(zfs_fixture_pool_loss "$kept")"
out=$(zfs_fixture_pool_destroy "$lost" 2>&1)
expect "the lost pool's destroy fails" 1 "$?"
contains "and names the replacement" "zfs-fixture: pool $lost is gone: zfs-fuse ($first) was wedged and replaced*" "$out"
out=$(zfs_fixture_pool_destroy "$kept" 2>&1)
expect "the imported pool is destroyed" "0:" "$?:$out"

kill "$live" "$unlucky" 2>/dev/null
zfs_fixture_kill_daemon "$state" graceful
exit $((failures > 0))
