#!/usr/bin/env bash
# A sandbox starts while mounts below another run's shared folder come and go (zfs-fuse mounting
# and unmounting the pools of tests that run beside it): whether a mount arrives before or after
# its parent stops being shared with the machine, or goes before it can be made a slave, the
# sandbox is made. In a mount namespace of the test's own, so that its mounts never reach the
# machine's; a slave one, so that the machine's unmounts reach its copies: a private copy of a
# dataset that another run's ZFS test has mounted in its sandbox would keep that dataset busy
# ("dataset is busy") for as long as this test runs, after that run unmounted it.
#
#   sandbox_mount_churn_test.sh INIT_PROGRAM
set -uo pipefail
repo=$(cd "$(dirname "$0")/../../.." && pwd)
init_program=${1:?the built kavor-sandbox-init}

if ! reason=$(bash "$repo/scripts/sandbox" --check --init-program "$init_program"); then
    echo "$reason"
    exit 77
fi
if [ "${KAVOR_CHURN_INSIDE:-}" != 1 ]; then
    exec env KAVOR_CHURN_INSIDE=1 unshare --mount --propagation slave bash "$0" "$@"
fi
. "$repo/tests/support/shell_expect.sh"

folder=$(mktemp -d "${TMPDIR:-/tmp}/kavor churn.XXXXXX")
mount --bind "$folder" "$folder" && mount --make-shared "$folder" && mkdir "$folder/m" || exit 1
churn() {
    while :; do
        mount -t tmpfs churn "$folder/m" 2>/dev/null
        umount "$folder/m" 2>/dev/null
    done
}
churn &
churner=$!

refused=""
for run in $(seq 1 200); do
    if ! out=$(bash "$repo/scripts/sandbox" --init-program "$init_program" -- true 2>&1); then
        refused+="run $run: $(printf '%s' "$out" | tail -n 2 | tr '\n' ' ')"$'\n'
    fi
done
expect "every sandbox is made while mounts come and go" "" "$refused"

kill "$churner"
wait "$churner" 2>/dev/null
umount "$folder/m" 2>/dev/null
umount "$folder"
rm -rf "$folder"
exit $((failures > 0))
