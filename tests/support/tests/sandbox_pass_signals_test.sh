#!/usr/bin/env bash
# scripts/sandbox --pass-signals: a Ctrl-C (SIGINT to the sandbox's process group) reaches the
# command inside once, through process 1, and the sandbox waits for the command's own clean-up and
# ends with its exit code; a second signal ends the sandbox at once.
#
#   sandbox_pass_signals_test.sh INIT_PROGRAM
set -uo pipefail
repo=$(cd "$(dirname "$0")/../../.." && pwd)
init_program=${1:?the built kavor-sandbox-init}
. "$repo/tests/support/shell_expect.sh"

if ! reason=$(bash "$repo/scripts/sandbox" --check --init-program "$init_program"); then
    echo "$reason"
    exit 77
fi

# The command counts the interrupts it gets; at the first it cleans up and ends with 7, unless
# told to stay, when it says so. It says "ready" once its trap is set.
command='n=0; trap '\''n=$((n + 1)); [ "$stay" = 1 ] && echo "stays after $n" || { echo "cleaned up after $n"; exit 7; }'\'' INT
echo ready
while :; do sleep 60 & wait $!; done'

# The sandbox in a process group of its own, as a terminal's foreground job is; its standard
# output comes back through the coprocess.
run() {
    local stay=$1 signals=$2 line out="" status
    coproc sandbox {
        exec setsid bash "$repo/scripts/sandbox" --init-program "$init_program" --pass-signals -- \
            env stay="$stay" bash -c "$command" 2>/dev/null
    }
    local pid=$sandbox_PID
    read -r line <&"${sandbox[0]}" && out+="$line|"
    kill -INT -- "-$pid"
    if [ "$signals" = 2 ]; then
        # Once the first has reached the command, the second goes to the sandbox's script.
        read -r line <&"${sandbox[0]}" && out+="$line|"
        kill -INT -- "-$pid"
    fi
    # Bounded, so that a sandbox that does not end fails the test rather than hangs it.
    while read -t 30 -r line <&"${sandbox[0]}"; status=$? && [ "$status" = 0 ]; do out+="$line|"; done
    if [ "$status" -gt 128 ]; then
        out+="still running|"
        kill -KILL "$pid"
    fi
    wait "$pid"
    echo "$?:$out"
}

expect "one Ctrl-C: the command cleans up, once interrupted" "7:ready|cleaned up after 1|" "$(run 0 1)"
expect "a second Ctrl-C ends the sandbox at once" "130:ready|stays after 1|" "$(run 1 2)"

exit $((failures > 0))
