#!/usr/bin/env bash
# A sandbox that starts while another run's pool is mounted outside it (a ZFS test of another
# suite, the bystander pool, a pool made by the ZFS agent at its default mount point) keeps no
# copy of that pool's mounts: the copy would keep zfs-fuse's file system busy, so that the pool
# could not be destroyed until the sandbox ends (a service run in a sandbox ends much later).
#
#   sandbox_foreign_pool_test.sh INIT_PROGRAM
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
zfs_fixture_pool foreign || exit 1
pool=$foreign
/sbin/zfs create "$pool/data" || exit 1

# The sandbox's command writes its mount table, then waits until the test lets it go.
table="$ZFS_FIXTURE_TMP/table"
mkfifo "$ZFS_FIXTURE_TMP/ready" "$ZFS_FIXTURE_TMP/go" || exit 1
bash "$repo/scripts/sandbox" --init-program "$init_program" --zfs -- \
    bash -c 'cat /proc/self/mountinfo >"$1"; echo ready >"$2"; read -r _ <"$3"' _ \
    "$table" "$ZFS_FIXTURE_TMP/ready" "$ZFS_FIXTURE_TMP/go" &
sandbox=$!
read -r _ <"$ZFS_FIXTURE_TMP/ready"

copies=$(grep -F -- " $pool" "$table" | cut -d ' ' -f 5)
expect "the sandbox's mount table holds no mount of the pool outside" "" "$copies"

# zfs-fuse calls a pool busy for a moment after its unmount (the kernel hands the last releases
# to the daemon asynchronously): that moment, not the sandbox's life, is waited out.
deadline=$((SECONDS + 5))
until out=$(/sbin/zpool destroy "$pool" 2>&1); do
    [[ "$out" == *"is busy"* ]] && [ "$SECONDS" -lt "$deadline" ] || break
    sleep 0.05
done
expect "the pool is destroyed while the sandbox runs" "" "$out"

echo go >"$ZFS_FIXTURE_TMP/go"
wait "$sandbox"
expect "the sandbox's exit code" 0 "$?"
exit $((failures > 0))
