# What the stand-in commands share (sourced): the state folder, the calls file, told failures and
# the service records. The formats are described in platform/README.md.

standin_state=${KAVOR_STANDIN_STATE:-/run/kavor-sandbox/state}
# The stand-ins source this file by its resolved path; readlink only for other callers.
standin_tools=${BASH_SOURCE[0]}
[[ "$standin_tools" == /* ]] || standin_tools=$(readlink -f "$standin_tools")
standin_tools=${standin_tools%/*}
# Inside the sandbox: the folder of the sandbox's own files, and the copies of real programs that
# a recording pass-through stands in front of.
standin_sandbox=/run/kavor-sandbox
standin_real=$standin_sandbox/real
# What systemctl runs a unit's service with (platform/init/unit_runner.cpp), copied in by the
# sandbox; and the changes made to /etc inside, by which a unit file or init script installed in
# this sandbox is told from the machine's own.
standin_runner=$standin_sandbox/kavor-unit-runner
standin_etc_changes=$standin_sandbox/layers_etc/upper
# The program folders, private inside the sandbox (/usr is an overlay there, and so are /bin and
# /sbin where they are folders of their own); a program made absent goes from all of them.
standin_program_folders=(/usr/local/sbin /usr/local/bin /usr/sbin /usr/bin /sbin /bin)
# Where each stand-in goes (Debian's places).
declare -A standin_places=(
    [systemctl]=/usr/bin [journalctl]=/usr/bin
    [service]=/usr/sbin [chkconfig]=/usr/sbin [update-rc.d]=/usr/sbin)

standin_die() {
    local code=$1
    shift
    printf '%s\n' "$*" >&2
    exit "$code"
}

# One argument in the calls file's form: backslash, tab and line feed escaped.
standin_escape() {
    local -n standin_out=$1
    local text=$2
    text=${text//\\/\\\\}
    text=${text//$'\t'/\\t}
    text=${text//$'\n'/\\n}
    standin_out=$text
}

# Appends one record with the exact argument vector: the tool's name, then each argument after a
# tab (an empty argument is an empty field).
standin_record() {
    local line=$1 argument escaped lock
    shift
    for argument in "$@"; do
        standin_escape escaped "$argument"
        line+=$'\t'$escaped
    done
    [ -d "$standin_state" ] || mkdir -p "$standin_state" || return 1
    exec {lock}>>"$standin_state/calls" || return 1
    # One write to a file opened for appending lands whole; a longer record is written in parts,
    # which a lock keeps together.
    [ ${#line} -lt 1000 ] || flock -x "$lock"
    printf '%s\n' "$line" >&"$lock"
    exec {lock}>&-
}

# A name that may become a file name in the state folder (no "/", not "." or "..", not empty).
standin_plain_name() {
    [ -n "$1" ] && [[ "$1" != */* ]] && [ "$1" != . ] && [ "$1" != .. ]
}

# Ends the call as told when a failure is set for TOOL and VERB (or for every call, "any"): exit
# code on the file's first line, the rest written to standard error as it is.
standin_maybe_fail() {
    local tool=$1 verb=$2 file code
    for file in "$standin_state/fail/$tool/$verb" "$standin_state/fail/$tool/any"; do
        if [[ "$file" == */any ]] || standin_plain_name "$verb"; then
            if [ -f "$file" ]; then
                IFS= read -r code <"$file"
                tail -n +2 -- "$file" >&2
                exit "${code:-1}"
            fi
        fi
    done
}

# --- Service records ---------------------------------------------------------------------------

# The unit name for NAME: ".service" appended when it has no unit type; fails for a name that
# cannot be a unit.
standin_unit_name() {
    local -n standin_unit=$1
    local name=$2
    standin_plain_name "$name" || return 1
    case "$name" in
        *.service | *.socket | *.target | *.timer | *.mount | *.path) standin_unit=$name ;;
        *) standin_unit=$name.service ;;
    esac
}


standin_unit_exists() { [ -f "$standin_state/units/$1" ]; }

# The keys of a record, in the order they are written: what systemctl shows, and while a unit's
# service runs for real its main process and manager, and how it last ended.
standin_unit_keys=(load active sub enabled description fragment main_pid manager_pid result)

# Reads a record into the associative array named by $1 (defaults for missing keys).
standin_unit_read() {
    local -n standin_fields=$1
    local unit=$2 key value
    standin_fields=([load]=loaded [active]=inactive [sub]=dead [enabled]=disabled [description]="$unit")
    [ -f "$standin_state/units/$unit" ] || return 0
    while IFS='=' read -r key value; do
        [ -n "$key" ] && standin_fields[$key]=$value
    done <"$standin_state/units/$unit"
}

# Writes the record of UNIT from the associative array named by $2, replacing it at once; with
# "new" as $3, straight into the file (a record that did not exist, which nobody is reading).
standin_unit_write() {
    local unit=$1 how=${3:-replace} key
    local -n standin_source=$2
    local file=$standin_state/units/$unit
    [ -d "$standin_state/units" ] || mkdir -p "$standin_state/units" || return 1
    [ "$how" = new ] || file+=.new
    for key in "${standin_unit_keys[@]}"; do
        if [ -n "${standin_source[$key]+set}" ]; then
            printf '%s=%s\n' "$key" "${standin_source[$key]}"
        fi
    done >"$file" || return 1
    [ "$how" = new ] || mv -f -- "$file" "$standin_state/units/$unit"
}

# Sets KEY=VALUE pairs in the record of UNIT, creating it with the defaults when it is missing.
standin_unit_set() {
    local unit=$1 pair
    shift
    local -A standin_record_fields=()
    standin_unit_read standin_record_fields "$unit"
    for pair in "$@"; do
        standin_record_fields[${pair%%=*}]=${pair#*=}
    done
    standin_unit_write "$unit" standin_record_fields
}

# The record of a unit whose file was installed in /etc/systemd/system, made when it is missing:
# systemd reads a new unit file when the unit is first asked for. (The links there are the
# machine's aliases and enablement, not installed units.)
standin_unit_from_file() {
    local unit=$1 file=/etc/systemd/system/$1 description=$1 line
    standin_unit_exists "$unit" && return 0
    [ -f "$file" ] && [ ! -L "$file" ] || return 1
    while IFS= read -r line; do
        if [[ "$line" == Description=* ]]; then
            description=${line#Description=}
            break
        fi
    done <"$file"
    standin_unit_set "$unit" "description=$description" "fragment=$file"
}

# The record of a SysV service whose script is in /etc/init.d, made when it is missing.
standin_unit_from_script() {
    local unit=$1 name=${1%.service}
    standin_unit_exists "$unit" && return 0
    [ -f "/etc/init.d/$name" ] || return 1
    standin_unit_set "$unit" "description=$name" "fragment=/etc/init.d/$name"
}

# --- Services run for real ---------------------------------------------------------------------

# Whether FILE (below /etc) was written inside this sandbox: a unit or script that a test or the
# program under test installed there, which the stand-ins run. The machine's own services (its
# NFS server, zfs-fuse) are never run from a sandbox: for them starting only marks the record.
standin_installed_here() {
    [[ "$1" == /etc/* ]] && [ -f "$standin_etc_changes${1#/etc}" ] && [ ! -L "$1" ]
}

# Splits one value of a unit file into words as systemd does for ExecStart= and Environment=:
# blanks separate, double or single quotes keep a word together (a backslash escapes the next
# character inside double quotes). Into the array named by $1.
standin_split_words() {
    local -n standin_words=$1
    local text=$2 word="" quote="" have=0 i c
    standin_words=()
    for ((i = 0; i < ${#text}; i++)); do
        c=${text:i:1}
        if [ -n "$quote" ]; then
            if [ "$c" = "$quote" ]; then
                quote=""
            elif [ "$c" = '\' ] && [ "$quote" = '"' ] && [ $((i + 1)) -lt ${#text} ]; then
                i=$((i + 1))
                word+=${text:i:1}
            else
                word+=$c
            fi
        elif [ "$c" = '"' ] || [ "$c" = "'" ]; then
            quote=$c
            have=1
        elif [ "$c" = ' ' ] || [ "$c" = $'\t' ]; then
            [ "$have" = 1 ] && standin_words+=("$word")
            word=""
            have=0
        else
            word+=$c
            have=1
        fi
    done
    [ "$have" = 1 ] && standin_words+=("$word")
    return 0
}

# Reads the [Service] settings of UNIT from its file in /etc/systemd/system and its drop-ins
# (UNIT.d/*.conf, in name order; a later value replaces an earlier one, Environment= adds) into
# the variables unit_type (simple), unit_notify_access (main for notify, else none), unit_limit
# ("-": unchanged), unit_stop_timeout (seconds, 90), and the arrays unit_exec and unit_env.
# Fails when the unit has no ExecStart.
standin_read_service() {
    local unit=$1 file line key value section words
    unit_type=simple
    unit_notify_access=""
    unit_limit=-
    unit_stop_timeout=90
    unit_exec=()
    unit_env=()
    local -a files=("/etc/systemd/system/$unit")
    for file in "/etc/systemd/system/$unit.d"/*.conf; do
        [ -f "$file" ] && files+=("$file")
    done
    for file in "${files[@]}"; do
        section=""
        while IFS= read -r line || [ -n "$line" ]; do
            line=${line#"${line%%[![:space:]]*}"}
            case "$line" in
                '' | '#'* | ';'*) continue ;;
                '['*']') section=$line; continue ;;
            esac
            [ "$section" = "[Service]" ] || continue
            key=${line%%=*}
            key=${key%"${key##*[![:space:]]}"}
            value=${line#*=}
            value=${value#"${value%%[![:space:]]*}"}
            case "$key" in
                Type) unit_type=$value ;;
                NotifyAccess) unit_notify_access=$value ;;
                LimitNOFILE) unit_limit=$value ;;
                TimeoutStopSec) unit_stop_timeout=${value%s} ;;
                ExecStart) standin_split_words unit_exec "$value" ;;
                Environment)
                    standin_split_words words "$value"
                    unit_env+=("${words[@]}")
                    ;;
            esac
        done <"$file"
    done
    [ "$unit_stop_timeout" = infinity ] && unit_stop_timeout=2147483
    [[ "$unit_stop_timeout" =~ ^[0-9]+$ ]] || unit_stop_timeout=90
    [ "$unit_limit" = infinity ] && unit_limit=-
    [ -n "$unit_notify_access" ] || { [ "$unit_type" = notify ] && unit_notify_access=main || unit_notify_access=none; }
    [ ${#unit_exec[@]} -gt 0 ]
}

# Whether UNIT's service is run for real: its file installed in this sandbox with an ExecStart.
standin_unit_runs_here() {
    standin_installed_here "/etc/systemd/system/$1" && standin_read_service "$1"
}

# Whether the record of UNIT names a manager that still runs its service.
standin_unit_running() {
    local -A standin_running_fields=()
    standin_unit_read standin_running_fields "$1"
    local manager=${standin_running_fields[manager_pid]:-}
    [ -n "$manager" ] && kill -0 "$manager" 2>/dev/null
}

# Starts UNIT's service as systemd does (standin_read_service has read it); the runner reports a
# failed start on standard error and exits 1.
standin_start_service() {
    local unit=$1
    [ -x "$standin_runner" ] || standin_die 1 "Failed to start $unit: the sandbox's unit runner ($standin_runner) is missing."
    case "$unit_type" in
        simple | notify) ;;
        *) standin_die 1 "Failed to start $unit: Type=$unit_type is not run by the stand-in." ;;
    esac
    "$standin_runner" start "$standin_state" "$unit" "$unit_type" "$unit_notify_access" "$unit_limit" \
        "$unit_stop_timeout" "${unit_env[@]}" -- "${unit_exec[@]}"
}

# Stops UNIT's running service (TimeoutStopSec from standin_read_service, or 90 s).
standin_stop_service() {
    local unit=$1
    [ -x "$standin_runner" ] || return 0
    "$standin_runner" stop "$standin_state" "$unit" "${unit_stop_timeout:-90}"
}

# --- Programs inside the sandbox ---------------------------------------------------------------

# Every path where a program named TOOL is now, in the program folders, into the array named by $1.
standin_tool_paths() {
    local -n standin_paths=$1
    local tool=$2 folder
    standin_paths=()
    for folder in "${standin_program_folders[@]}"; do
        [ -L "$folder" ] && continue
        if [ -e "$folder/$tool" ] || [ -L "$folder/$tool" ]; then
            standin_paths+=("$folder/$tool")
        fi
    done
}

standin_remove_everywhere() {
    local -a standin_found=()
    standin_tool_paths standin_found "$1"
    [ ${#standin_found[@]} -eq 0 ] || rm -f -- "${standin_found[@]}"
}

# Keeps a copy of the real program TOOL and the folder it came from, once.
standin_keep_real() {
    local tool=$1
    [ -f "$standin_real/$tool" ] && return 0
    local -a standin_found=()
    standin_tool_paths standin_found "$tool"
    [ ${#standin_found[@]} -gt 0 ] ||
        { echo "no program $tool in ${standin_program_folders[*]}" >&2; return 1; }
    local path=${standin_found[0]}
    mkdir -p "$standin_real" && cp -L --preserve=mode -- "$path" "$standin_real/$tool" &&
        echo "${path%/*}" >"$standin_real/$tool.place"
}

standin_place_of_real() {
    local -n standin_place=$1
    IFS= read -r standin_place <"$standin_real/$2.place"
}

# Puts every stand-in at its place and removes the machine's copies from the program folders.
standin_install_all() {
    local tool
    local -a standin_found=() all=()
    local -A into=()
    for tool in "${!standin_places[@]}"; do
        standin_tool_paths standin_found "$tool"
        all+=("${standin_found[@]}")
        into[${standin_places[$tool]}]+=" $tool"
    done
    [ ${#all[@]} -eq 0 ] || rm -f -- "${all[@]}" || return 1
    local folder
    for folder in "${!into[@]}"; do
        local -a links=()
        for tool in ${into[$folder]}; do
            links+=("$standin_tools/$tool")
        done
        ln -s -t "$folder" -- "${links[@]}" || return 1
    done
}

# Puts the recording pass-through in front of the real program TOOL.
standin_record_tool() {
    local tool=$1 place
    if [ -n "${standin_places[$tool]:-}" ]; then
        echo "$tool is a stand-in; it records its calls itself" >&2
        return 1
    fi
    standin_keep_real "$tool" && standin_remove_everywhere "$tool" && : >"$standin_real/$tool.recorded" &&
        standin_place_of_real place "$tool" && ln -s "$standin_tools/calls-recorder" "$place/$tool"
}

# Removes TOOL from every program folder; a real program is kept so that it can come back.
standin_make_absent() {
    local tool=$1
    local -a standin_found=()
    standin_tool_paths standin_found "$tool"
    if [ -z "${standin_places[$tool]:-}" ] && [ ${#standin_found[@]} -gt 0 ] &&
        [ ! -f "$standin_real/$tool.recorded" ]; then
        standin_keep_real "$tool" || return 1
    fi
    standin_remove_everywhere "$tool"
}

# Puts TOOL back as it was before it was made absent: the stand-in, the pass-through or the real
# program.
standin_make_present() {
    local tool=$1 place
    standin_remove_everywhere "$tool" || return 1
    if [ -n "${standin_places[$tool]:-}" ]; then
        ln -s "$standin_tools/$tool" "${standin_places[$tool]}/$tool"
    elif [ -f "$standin_real/$tool.recorded" ]; then
        standin_place_of_real place "$tool" && ln -s "$standin_tools/calls-recorder" "$place/$tool"
    elif [ -f "$standin_real/$tool" ]; then
        standin_place_of_real place "$tool" && cp --preserve=mode -- "$standin_real/$tool" "$place/$tool"
    else
        echo "nothing known of $tool to put back" >&2
        return 1
    fi
}

# The records a sandbox starts with, unless the state folder has records already: what Debian's
# nfs-kernel-server installs, never started.
standin_seed() {
    local existing
    for existing in "$standin_state"/units/*; do
        [ -e "$existing" ] && return 0
    done
    local -A standin_seed_fields=()
    standin_unit_read standin_seed_fields nfs-server.service
    standin_seed_fields[description]="NFS server and services"
    standin_unit_write nfs-server.service standin_seed_fields new
}
