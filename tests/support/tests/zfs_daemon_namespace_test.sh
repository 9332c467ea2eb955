#!/usr/bin/env bash
# The ZFS fixture refuses a zfs-fuse daemon whose mounts cannot show here: one that runs in
# another mount namespace. A process of this namespace passes; one in a new namespace is named
# with both namespaces.
set -uo pipefail
support=$(cd "$(dirname "$0")/.." && pwd)
. "$support/shell_expect.sh"

[ "$(id -u)" = 0 ] || { echo "mount namespaces need root"; exit 77; }
unshare --mount true 2>/dev/null || { echo "no mount namespaces here (unshare --mount failed)"; exit 77; }

# shellcheck source=../zfs-fixture
source "$support/zfs-fixture"

expect "a process of this namespace" "" "$(zfs_fixture_namespace_conflict $$)"

# Says "ready" once it runs in its new namespace (unshare runs it in place, under the same pid).
coproc other { unshare --mount --propagation private bash -c 'echo ready; exec sleep 120'; }
other_pid=$other_PID
read -r line <&"${other[0]}"
expect "the other process starts" ready "$line"
# The coprocess is a subshell whose child is unshare; the namespace is the child's.
other_child=$(cat "/proc/$other_pid/task/$other_pid/children" 2>/dev/null | tr -d ' ')
[ -n "$other_child" ] || other_child=$other_pid
ours=$(readlink /proc/self/ns/mnt)
theirs=$(readlink "/proc/$other_child/ns/mnt")
expect "the daemon of another namespace named" \
    "zfs-fuse's daemon (pid $other_child) runs in another mount namespace ($theirs, this process's is $ours), so the datasets it mounts do not show here; stop it, or run the tests where it was started" \
    "$(zfs_fixture_namespace_conflict $$ "$other_child")"
kill "$other_child" "$other_pid" 2>/dev/null
wait "$other_pid" 2>/dev/null

exit $((failures > 0))
