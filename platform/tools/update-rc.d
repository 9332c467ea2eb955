#!/usr/bin/env bash
# Stand-in for update-rc.d inside the sandbox: switches a service's start at boot in its record
# (platform/README.md). "update-rc.d [-f] NAME defaults|remove|enable|disable"; defaults needs the
# script in /etc/init.d, remove refuses while the script is there unless -f is given.
set -uo pipefail
self=$(readlink -f "$0")
source "${self%/*}/standin-lib.sh"

standin_record update-rc.d "$@"
force=0
if [ "${1:-}" = -f ]; then
    force=1
    shift
fi
usage="usage: update-rc.d [-f] <basename> remove|defaults|enable|disable"
[ $# -ge 2 ] || standin_die 1 "$usage"
name=$1
verb=$2
standin_maybe_fail update-rc.d "$verb"
standin_unit_name unit "$name" || standin_die 1 "update-rc.d: error: unable to read /etc/init.d/$name"
case "$verb" in
    defaults | enable | disable)
        [ -f "/etc/init.d/$name" ] || standin_die 1 "update-rc.d: error: unable to read /etc/init.d/$name"
        standin_unit_from_script "$unit"
        if [ "$verb" = disable ]; then
            standin_unit_set "$unit" enabled=disabled
        else
            standin_unit_set "$unit" enabled=enabled
        fi
        ;;
    remove)
        if [ -f "/etc/init.d/$name" ] && [ "$force" = 0 ]; then
            standin_die 1 "update-rc.d: error: /etc/init.d/$name exists during rc.d purge (use -f to force)"
        fi
        standin_unit_exists "$unit" && standin_unit_set "$unit" enabled=disabled
        ;;
    *) standin_die 1 "$usage" ;;
esac
exit 0
