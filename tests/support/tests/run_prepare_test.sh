#!/usr/bin/env bash
# scripts/run as a run starts (--prepare): run/ of a checkout gets its certificates and key once,
# and each run's logs start in an empty run/log, the previous run's (rotated ".log.gz" files too)
# in run/log.previous, replacing what the run before left there. And its wait for the service
# (--wait-until-up LOG PID): it ends only once the log says the service serves, or once the
# process ended without that line, and prints nothing itself.
#
#   run_prepare_test.sh
set -uo pipefail
repo=$(cd "$(dirname "$0")/../../.." && pwd)
. "$repo/tests/support/shell_expect.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/kavor run prepare.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
# A checkout of the script alone: it finds run/ beside its own folder.
mkdir -p "$work/scripts"
cp "$repo/scripts/run" "$work/scripts/run"
logs=$work/run/log

listing() {
    (cd "$1" 2>/dev/null && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')
}

prepare() {
    bash "$work/scripts/run" --prepare || echo "scripts/run --prepare failed with $?" >&2
}

prepare
expect "an empty log folder at the first run" "" "$(listing "$logs")"
expect "the run folder private" "700" "$(stat -c %a "$work/run")"
expect "the certificates made" "./client.key ./client.pem ./secured-value-key ./server.key ./server.pem " \
    "$(listing "$work/run/certs")"
fingerprint=$(openssl x509 -in "$work/run/certs/server.pem" -noout -fingerprint 2>&1)

# A run's logs as the service leaves them: the current files and the rotated, compressed ones.
for name in KavorTpxSvc.log KavorTpxSvc.1.log.gz KavorTpxSvc.2.log.gz KavorTpxSupervisor.log KavorZfsAgent.log; do
    echo "first run" >"$logs/$name"
done
prepare
expect "the next run's log folder empty" "" "$(listing "$logs")"
expect "the previous run's logs kept apart" \
    "./KavorTpxSupervisor.log ./KavorTpxSvc.1.log.gz ./KavorTpxSvc.2.log.gz ./KavorTpxSvc.log ./KavorZfsAgent.log " \
    "$(listing "$logs.previous")"
expect "the same server certificate" "$fingerprint" \
    "$(openssl x509 -in "$work/run/certs/server.pem" -noout -fingerprint 2>&1)"

echo "second run" >"$logs/KavorTpxSvc.log"
prepare
expect "the run before the previous one gone" "./KavorTpxSvc.log " "$(listing "$logs.previous")"
expect "the previous run's log" "second run" "$(cat "$logs.previous/KavorTpxSvc.log" 2>&1)"
expect "the third run's log folder empty" "" "$(listing "$logs")"

# --- The wait for the service's readiness line ------------------------------------------------
log=$work/KavorTpxSvc.log
sleep 300 &
service=$!
echo "MTL server: starting" >"$log"
bash "$work/scripts/run" --wait-until-up "$log" "$service" >"$work/wait.out" 2>&1 &
waiter=$!
# A line of the start that is not the readiness line does not end the wait.
sleep 1
expect "still waiting before the service serves" "waiting" "$(kill -0 "$waiter" 2>/dev/null && echo waiting)"
echo "2026-12-19 10:00:00 MTL server: is up and running" >>"$log"
wait "$waiter"
expect "the wait ends once the log says the service serves" "0" "$?"
expect "the wait prints nothing itself" "" "$(cat "$work/wait.out")"

: >"$log"
kill "$service"
wait "$service" 2>/dev/null
bash "$work/scripts/run" --wait-until-up "$log" "$service" >"$work/wait.out" 2>&1
expect "the wait fails once the service ended without serving" "1" "$?"

exit $((failures > 0))
