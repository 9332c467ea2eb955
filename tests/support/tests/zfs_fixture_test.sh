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
echo "ok"
