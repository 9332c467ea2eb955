#!/usr/bin/env bash
# standin-state, the shell side of the stand-ins, run inside the sandbox without a PID namespace:
# the calls file as shell tests read it, told failures, refused input.
set -uo pipefail
tools=$(cd "$(dirname "$0")/.." && pwd)
state=$tools/standin-state
. "$(dirname "$0")/../../../tests/support/shell_expect.sh"

[ -f /run/kavor-sandbox/owner ] || { echo "standin_state_test.sh runs inside scripts/sandbox"; exit 77; }

# Each record is the tool and its arguments, tab-separated, with tab, line feed and backslash
# escaped; an empty argument is an empty field.
systemctl is-active "" "two words" $'tab\there' 'back\slash' >/dev/null
chkconfig nfs-server on
expect "calls file" $'systemctl\tis-active\t\ttwo words\ttab\\there\tback\\\\slash\nchkconfig\tnfs-server\ton' \
    "$("$state" calls)"

"$state" fail service start 7 "told to fail"
out=$(service nfs-server start 2>&1)
expect "told failure's code" 7 "$?"
expect "told failure's text" "told to fail" "$out"
"$state" pass service start
service nfs-server start
expect "after pass" "active" "$(systemctl is-active nfs-server)"

"$state" unit "kavor tpx" active=failed description="with blanks"
expect "record" $'load=loaded\nactive=failed\nsub=failed\nenabled=disabled\ndescription=with blanks' \
    "$("$state" unit-show "kavor tpx")"

for bad in "unit a/b" "unit .." "unit x colour=red" "fail systemctl start soon" "fail ../x start 1" \
    "journal yesterday sshd text"; do
    # shellcheck disable=SC2086
    "$state" $bad >/dev/null 2>&1
    expect "refused: $bad" 2 "$?"
done
[ -e /run/kavor-sandbox/state/fail/x ] && expect "no file outside the state folder" "" "fail/x"

exit $((failures > 0))
