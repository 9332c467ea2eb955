#!/usr/bin/env bash
# The README's install sequence ("Install on a fresh Debian 12 host"), step by step as the README
# gives it, in the sandbox under "systemd": its private /etc, /opt and /var are the fresh host.
# The service it installs is called with the check client's pair and the installed server pair's
# fingerprint, and answers GetVersion as the README shows; the check client is refused once the
# sequence has taken it out of the store again.
#
# What the sandbox cannot be, the test stands in for, and only that:
# - the checkout: the steps run in a folder of the sandbox's own, so that the pair files stay out of
#   the checkout, and "scripts/" at a step's start names the checkout's;
# - the build: the two lines that configure and build the release preset are not run; the programs
#   come from BUILD_TREE, the tree this test was built in, and "build/release" in the other lines
#   names that tree (CI runs the dev preset);
# - systemd: the sandbox's systemctl runs the installed unit as systemd does (Type=notify, its
#   descriptor limit, a clean environment); a drop-in written before `kavortpx --start` gives that
#   environment the stand-in libzfs.so and the zfs front command for the host's ZFS
#   (platform/zfs/README.md);
# - the port: 6960 of the machine may be taken by another run, so a free one stands in for it;
# - backup-server.pem, the central backup server's certificate, is one made here.
#
#   install_sequence_test.sh BUILD_TREE INIT_PROGRAM
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
. "$repo/tests/support/shell_expect.sh"

if [ "${1:-}" != --inside ]; then
    build=${1:?the build tree}
    init_program=${2:?the built kavor-sandbox-init}
    if ! reason=$(bash "$repo/scripts/sandbox" --check --init-program "$init_program"); then
        echo "$reason"
        exit 77
    fi
    # The service lists the machine's ZFS at its start: in the machine-wide ZFS test turn.
    source "$repo/tests/support/zfs-fixture"
    zfs_fixture_begin
    bash "$repo/scripts/sandbox" --init systemd --zfs --init-program "$init_program" -- \
        bash "$0" --inside "$build"
    exit
fi

# ---- Inside the sandbox ------------------------------------------------------------------------
build=$2
readme=$repo/README.md
tpx=/opt/kavor/tpx/kavortpx
work=$TMPDIR/operator
mkdir -p "$work" && cd "$work" || exit 1

# The steps: the lines of the first indented code block under the heading, a line ending in "\"
# joined with the next.
steps=()
inside=0 block=0 pending=""
while IFS= read -r line; do
    if [[ "$line" == "### Install on a fresh Debian 12 host"* ]]; then
        inside=1
        continue
    fi
    [ "$inside" = 1 ] || continue
    if [[ "$line" == "    "* ]]; then
        block=1
        line=${line#    }
        if [[ "$line" == *\\ ]]; then
            pending+="${line%\\}"
            continue
        fi
        steps+=("$pending$line")
        pending=""
    elif [ "$block" = 1 ] && [ -n "$line" ]; then
        break
    fi
done <"$readme"
expect "the README has an install sequence" 1 "$((${#steps[@]} > 10))"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("", 0)); print(s.getsockname()[1])')
# The central backup server's certificate (and its key, which only the test holds).
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 -subj "/CN=backup server" \
    -keyout backup-server.key -out backup-server.pem 2>/dev/null || exit 1

fingerprint_of() {
    openssl x509 -in "$1" -noout -fingerprint -sha1 | cut -d= -f2 | tr -d ':'
}

# The host's ZFS for the unit's service: what its environment would find on the host.
zfs_drop_in() {
    mkdir -p /etc/systemd/system/kavortpx.service.d &&
        printf '[Service]\nEnvironment="PATH=%s" "LD_LIBRARY_PATH=%s"\n' \
            "$build/platform/bin:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin" "$build/platform/lib" \
            >/etc/systemd/system/kavortpx.service.d/zfs-standins.conf
}
started=""
stop_unit() {
    [ -n "$started" ] || return 0
    systemctl stop kavortpx >/dev/null 2>&1
    started=""
}
trap stop_unit EXIT

version_answer="" fingerprint="" step_number=0
for step in "${steps[@]}"; do
    step_number=$((step_number + 1))
    case "$step" in
        "cmake --preset release"* | "cmake --build --preset release"*)
            echo "step $step_number (built already in $build): $step"
            continue
            ;;
    esac
    command=${step//build\/release/$build}
    command=${command/#scripts\//$repo/scripts/}
    command=${command//6960/$port}
    echo "step $step_number: $command"
    case "$step" in
        *"kavortpx --start"*)
            zfs_drop_in || exit 1
            started=yes
            ;;
    esac
    timeout 120 bash -o pipefail -c "$command" >"$work/step.out" 2>"$work/step.err"
    status=$?
    cat "$work/step.out"
    expect "the exit code of step $step_number ($step)" 0 "$status"
    if [ "$status" != 0 ]; then
        cat "$work/step.err" >&2
        if [ -n "$started" ]; then
            for log in KavorTpxSvc.log KavorTpxSupervisor.log; do
                echo "--- the end of $log:" >&2
                grep -F -e 'ERR |' -e '>>  |' "/var/log/KavorBackup/$log" 2>/dev/null | tail -n 20 >&2
            done
        fi
        exit 1
    fi
    case "$step" in
        *"kavortpx --start"*)
            expect "the start went to systemd" "systemctl	start	kavortpx" \
                "$(bash "$repo/platform/tools/standin-state" calls | grep -F "systemctl	start")"
            expect "the unit runs the installed program" "$tpx --run-service" \
                "$(sed -n 's/^ExecStart=//p' /etc/systemd/system/kavortpx.service)"
            expect "the unit's service is active once the start returned" active "$(systemctl is-active kavortpx)"
            ;;
        *"tpx-call"*" GetVersion"*) version_answer=$(cat "$work/step.out") ;;
        *"--get-fingerprint"*) fingerprint=$(tr -d '\r\n' <"$work/step.out") ;;
    esac
done

# What the install step left.
for file in kavortpx kavorzfsagent kavornfsagent scripts/kavortpx; do
    expect "/opt/kavor/tpx/$file is a program" yes "$([ -x "/opt/kavor/tpx/$file" ] && echo yes)"
done
expect "the unit file beside them" yes "$([ -f /opt/kavor/tpx/scripts/kavortpx.service ] && echo yes)"
expect "the settings readable by root alone" "600 root" "$(stat -c '%a %U' /opt/kavor/tpx/KavorTpxConfig)"
expect "FIPS mode off without a provider" "FipsMode = no" "$(grep -x 'FipsMode = no' /opt/kavor/tpx/KavorTpxConfig)"
expect "--install wrote the port" "ServicePort = $port" "$(grep -i '^ServicePort' /opt/kavor/tpx/KavorTpxConfig)"

# The call, answered as the README shows it, over the installed pair.
readme_answer=$(grep -m1 -F '<OutputArguments><version value=' "$readme" | sed 's/^ *//')
expect "GetVersion answered as the README shows" "$readme_answer" "$version_answer"
expect "the fingerprint is the installed server pair's" "$(fingerprint_of server.pem)" "$fingerprint"
expect "the server's certificate is the one installed" "$(fingerprint_of /etc/kavor/certs/cert.pem)" "$fingerprint"

# The central server's certificate stays trusted; the check client's is out of the store.
"$build/tests/support/tpx-call" --port "$port" --cert backup-server.pem --key backup-server.key \
    --fingerprint "$fingerprint" GetVersion >"$work/trusted.out" 2>&1
expect "the central server's certificate is trusted" "$readme_answer" "$(cat "$work/trusted.out")"
expect "the check client's certificate left the store" "" \
    "$(for f in /etc/kavor/certs/client/cert_*.pem; do openssl x509 -in "$f" -noout -subject; done | grep -F 'install check')"
# The unit's stop, as systemd's: a stop asked for ends the service cleanly.
systemctl stop kavortpx
expect "the unit's stop ends it cleanly" "inactive" "$(systemctl is-active kavortpx)"
started=""
exit $((failures > 0))
