#!/usr/bin/env bash
# The shell side of the ZFS fixture: a sourced test script gets pools, and everything it made is
# gone once it ends, also when it ends with a failure.
set -euo pipefail
fixture="$(dirname "$0")/../zfs-fixture"
source "$fixture"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

zfs_fixture_begin
[[ "$ZFS_FIXTURE_TMP" == *" "* ]] || fail "the temporary folder has no blank: $ZFS_FIXTURE_TMP"

zfs_fixture_pool mirrored --mirror
[[ "$mirrored" =~ ^kvt_$$_ ]] || fail "unexpected pool name $mirrored"
status=$(/sbin/zpool status "$mirrored")
[[ "$status" == *"mirror-0"* ]] || fail "no mirror in: $status"
[ "$(grep -c "$ZFS_FIXTURE_TMP/$mirrored vdev" <<<"$status")" = 2 ] || fail "not two devices in: $status"
/sbin/zfs create "$mirrored/data"
[ -d "$ZFS_FIXTURE_TMP/$mirrored root/data" ] || fail "the pool's root is not mounted below the folder"

# A script that fails after making a pool leaves nothing behind.
record=$(mktemp)
set +e
(
    zfs_fixture_begin
    zfs_fixture_pool inner
    printf '%s\n%s\n' "$inner" "$ZFS_FIXTURE_TMP" >"$record"
    false
)
rc=$?
set -e
[ "$rc" = 1 ] || fail "the failing script ended with $rc"
{ read -r inner; read -r inner_tmp; } <"$record"
rm -f "$record"
if /sbin/zpool list -H -o name | grep -qx "$inner"; then fail "pool $inner was left behind"; fi
[ ! -e "$inner_tmp" ] || fail "folder $inner_tmp was left behind"
/sbin/zpool list -H -o name | grep -qx "$mirrored" || fail "the outer pool went too early"

# A folder still mounted below the script's folder when it ends keeps that folder: removing it would
# reach through the mount and delete what is not the script's.
victim=$(mktemp -d)
echo keep >"$victim/precious"
record=$(mktemp)
set +e
(
    zfs_fixture_begin
    mkdir "$ZFS_FIXTURE_TMP/mounted"
    mount --bind "$victim" "$ZFS_FIXTURE_TMP/mounted" || exit 3
    printf '%s\n' "$ZFS_FIXTURE_TMP" >"$record"
)
rc=$?
set -e
read -r mounted_tmp <"$record" || true
rm -f "$record"
if [ -n "${mounted_tmp:-}" ]; then
    umount "$mounted_tmp/mounted" 2>/dev/null || true
    kept=0
    [ -d "$mounted_tmp" ] && kept=1
    rm -rf -- "$mounted_tmp"
fi
[ "$rc" = 0 ] || fail "the script with a bind mount ended with $rc"
[ -f "$victim/precious" ] || fail "the mounted folder's content was deleted through the mount"
[ "$kept" = 1 ] || fail "the folder with a mount below it was removed"
rm -rf -- "$victim"

# A pool whose owner is gone is destroyed by the next check, but in a turn: not while another
# test holds it (the destroy's unmounts can take a descriptor of that test's send or receive).
# This script holds the turn; the check runs outside its process tree, as another run's would,
# below a caller that waits for it.
dead=$(bash -c 'echo $BASHPID')
stale_tmp=$(mktemp -d "${TMPDIR:-/tmp}/kavor zfs test.$dead.XXXXXX")
stale=$(bash "$fixture" pool-create --owner "$dead" -- "$stale_tmp" | awk -F'\t' '$1 == "pool" { print $2 }')
[[ "$stale" =~ ^kvt_${dead}_ ]] || fail "no stale pool was made: $stale"
check_err=$(mktemp)
checker_pid=$(mktemp)
# (Without this script's turn: the check holding it too would wait for itself.)
(
    exec {zfs_fixture_turn_fd}>&-
    bash -c 'bash "$1" check >/dev/null 2>"$2"; exit $?' _ "$fixture" "$check_err" &
    echo $! >"$checker_pid"
)
checker=$(cat "$checker_pid")
for ((i = 0; i < 600; i++)); do
    grep -q "to destroy stale pools" "$check_err" && break
    sleep 0.05
done
grep -q "to destroy stale pools" "$check_err" || fail "the check did not wait for the turn: $(cat "$check_err")"
/sbin/zpool list -H -o name | grep -qx "$stale" || fail "the stale pool went while another test held the turn"
# Once the turn is free the waiting check (or another run's) destroys it.
flock -u "$zfs_fixture_turn_fd"
for ((i = 0; i < 6000; i++)); do
    kill -0 "$checker" 2>/dev/null || break
    sleep 0.05
done
kill -0 "$checker" 2>/dev/null && fail "the check still waits after the turn was let go: $(cat "$check_err")"
if /sbin/zpool list -H -o name | grep -qx "$stale"; then fail "the stale pool $stale stayed after the turn"; fi
flock -x "$zfs_fixture_turn_fd"
rm -f "$check_err" "$checker_pid"
rm -rf -- "$stale_tmp"

# A check whose caller ends while it waits for the turn (a test aborted there by its watchdog, or
# ended by CTest) gives the wait up: left waiting, it would take the turn later, for nobody.
runs() {
    kill -0 "$1" 2>/dev/null && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null
}
dead=$(bash -c 'echo $BASHPID')
stale_tmp=$(mktemp -d "${TMPDIR:-/tmp}/kavor zfs test.$dead.XXXXXX")
stale=$(bash "$fixture" pool-create --owner "$dead" -- "$stale_tmp" | awk -F'\t' '$1 == "pool" { print $2 }')
[[ "$stale" =~ ^kvt_${dead}_ ]] || fail "no stale pool was made: $stale"
check_err=$(mktemp)
checker_pid=$(mktemp)
asker_pid=$(mktemp)
(
    exec {zfs_fixture_turn_fd}>&-
    bash -c 'bash "$1" check >/dev/null 2>"$2" & echo $! >"$3"; exec sleep 600' _ "$fixture" "$check_err" \
        "$checker_pid" &
    echo $! >"$asker_pid"
)
for ((i = 0; i < 600; i++)); do
    [ -s "$checker_pid" ] && grep -q "to destroy stale pools" "$check_err" && break
    sleep 0.05
done
grep -q "to destroy stale pools" "$check_err" || fail "the check did not wait for the turn: $(cat "$check_err")"
checker=$(cat "$checker_pid")
asker=$(cat "$asker_pid")
kill -KILL "$asker"
for ((i = 0; i < 200; i++)); do
    runs "$checker" || break
    sleep 0.05
done
runs "$checker" && fail "the check still waits for the turn after its caller ended"
/sbin/zpool list -H -o name | grep -qx "$stale" || fail "the check whose caller ended destroyed the stale pool"
zfs_fixture_pool_destroy "$stale" || fail "the stale pool $stale could not be destroyed"
rm -f "$check_err" "$checker_pid" "$asker_pid"
rm -rf -- "$stale_tmp"

# A check this script runs itself, as the sandbox does at its start, destroys a stale pool in this
# script's turn. (The lock was taken by flock(1), which has ended: this script's descriptor holds it.)
dead=$(bash -c 'echo $BASHPID')
stale_tmp=$(mktemp -d "${TMPDIR:-/tmp}/kavor zfs test.$dead.XXXXXX")
stale=$(bash "$fixture" pool-create --owner "$dead" -- "$stale_tmp" | awk -F'\t' '$1 == "pool" { print $2 }')
[[ "$stale" =~ ^kvt_${dead}_ ]] || fail "no stale pool was made: $stale"
check_out=$(timeout 60 bash "$fixture" check 2>&1) || fail "a check inside the turn's holder did not end: $check_out"
if /sbin/zpool list -H -o name | grep -qx "$stale"; then fail "the check inside the turn left the stale pool $stale"; fi
rm -rf -- "$stale_tmp"
echo "ok"
