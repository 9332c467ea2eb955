#!/usr/bin/env bash
# The folders zfs-fuse's daemon needs, made by the ZFS fixture on a root whose /run starts empty:
# run inside scripts/sandbox, whose /run is a fresh tmpfs, so /var/lock points to a missing
# /run/lock as on a freshly installed machine. A folder that cannot be made is named in the reason.
set -uo pipefail
support=$(cd "$(dirname "$0")/.." && pwd)
. "$support/shell_expect.sh"

[ -f /run/kavor-sandbox/owner ] || { echo "zfs_daemon_folders_test.sh runs inside scripts/sandbox"; exit 77; }
[ "$(readlink -m /var/lock)" = /run/lock ] || { echo "/var/lock is not a link to /run/lock here"; exit 77; }

# shellcheck source=../zfs-fixture
source "$support/zfs-fixture"

rm -rf /run/lock
out=$(zfs_fixture_make_daemon_folders)
expect "made on a missing /run/lock" "0:" "$?:$out"
[ -d /run/lock/zfs ] || { echo "FAIL /run/lock/zfs was not made" >&2; failures=$((failures + 1)); }
out=$(zfs_fixture_make_daemon_folders)
expect "made again" "0:" "$?:$out"

rm -rf /run/lock
mkdir /run/lock
mount -t tmpfs -o ro kavor-ro /run/lock || { echo "no read-only tmpfs here"; exit 77; }
out=$(zfs_fixture_make_daemon_folders)
expect "failing step named" \
    "1:zfs-fuse cannot start: creating /var/lock/zfs (/run/lock/zfs) failed: cannot create directory '/run/lock/zfs': Read-only file system" \
    "$?:$out"
umount /run/lock

exit $((failures > 0))
