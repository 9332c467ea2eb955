// What the `zfs` front command adds to zfs-fuse's zfs: the parsable and verbose output of
// `zfs send -P -v [-n]` that a current ZFS prints, with progress lines while a send runs,
// `zfs holds` over the recorded hold tags, and a forced receive that replaces a mounted file
// system. Everything else passes through unchanged.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/zfs/hold_registry.h"

namespace zfsstandin {

// One `zfs send` call, split into what the front command handles and what zfs-fuse gets.
struct send_request_t {
    bool parsable = false;           // -P
    bool verbose = false;            // -v
    bool dry_run = false;            // -n
    std::string incremental_option;  // "-i" or "-I", empty for a full send
    std::string base;                // the incremental source as given
    std::string snapshot;            // the snapshot to send
    std::string passed_flags;        // other single-letter flags (R, D, p, ...) for zfs-fuse
    // True when the request needs nothing of the front command (no -P, -v or -n).
    bool pass_through() const { return !parsable && !verbose && !dry_run; }
    // The arguments of zfs-fuse's own send, after "send".
    std::vector<std::string> real_args() const;
};

// Parses the arguments after "send". Throws tool_error_t with zfs's usage text for a missing option
// argument or a snapshot count other than one.
send_request_t parse_send_args(const std::vector<std::string>& args);

// The lines announcing the stream's size (each with its line end): with -P
// "full\t<snapshot>\t<bytes>" or "incremental\t<base's short name>\t<snapshot>\t<bytes>", then
// "size\t<bytes>"; with -v alone the sentences of the human form.
std::string estimate_lines(const send_request_t& request, uint64_t bytes);

// One progress line of a running send: "HH:MM:SS\t<bytes>\t<snapshot>" with -P, aligned columns
// with a rounded size without.
std::string progress_line(const send_request_t& request, const std::tm& now, uint64_t bytes);

// A byte count as zfs prints sizes for people ("8.30K", "512B").
std::string human_size(uint64_t bytes);

// The exit code a shell reports for a child that ended so: its own, or 128 + the signal.
int exit_code(const exit_status_t& status);

// Runs the send: the stream unchanged on standard output, the estimate (before it) and progress
// lines (every second while it runs, with -v) on standard error; a dry run prints the estimate on
// standard output and sends nothing. Returns the exit code of zfs-fuse's send.
int run_send(const send_request_t& request);

// One `zfs receive` call, as far as the front command needs to know it.
struct receive_request_t {
    bool force = false;         // -F
    bool dry_run = false;       // -n
    bool names_parent = false;  // -d or -e: the operand is the parent of what is received
    std::string target;         // the operand; empty unless there is exactly one
    // True when the call may replace an existing file system with a full stream: the one case
    // where zfs-fuse's receive needs the target unmounted first.
    bool may_replace_target() const;
};

// Parses the arguments after "receive" (or "recv"); never throws, since zfs-fuse's own receive
// reports what is wrong with them.
receive_request_t parse_receive_args(const std::vector<std::string>& args);

// What the first record of a send stream (its begin record) names.
struct stream_begin_t {
    uint64_t to_guid = 0;  // the guid of the snapshot the stream carries
    std::string to_name;   // that snapshot's full name on the sending side
};

// Reads the begin record at the start of a send stream, in either byte order; false when `head`
// is too short or is no stream.
bool parse_stream_begin(const std::string& head, stream_begin_t* begin);

// Runs zfs-fuse's receive with `args` (the arguments after "receive") on the inherited streams.
// When the request may replace the target and that is a file system mounted at its mountpoint
// (and nowhere else), it is unmounted first and mounted again afterwards, whatever the receive's
// outcome, as a current ZFS does for a full stream forced over a file system. zfs-fuse's
// "I/O error" for such a receive is then taken for the success it was when the target holds the
// stream's snapshot (the stream's start, up to 64 MiB, is kept to tell), and the receive of a
// stream kept whole is tried again while that error comes and the snapshot is not there; neither
// when the target held the stream's snapshot before the receive (a current ZFS refuses such a
// receive, "destination has snapshots"), nor with kReceiveRetryVariable set to "off". Returns the
// receive's exit code, or 1 after the mount's error when only that failed.
int run_receive(const std::vector<std::string>& args);

// "off" turns run_receive's retry and its taking of "I/O error" for a success off, for tests that
// must see zfs-fuse's own answer to a receive.
inline constexpr const char* kReceiveRetryVariable = "KAVOR_ZFS_RECEIVE_RETRY";

// One row of `zfs holds`.
struct hold_row_t {
    std::string snapshot;
    std::string tag;
    uint64_t time = 0;
};

// `zfs holds` output: a header and aligned columns, or tab-separated rows without a header with
// -H; the time as "%a %b %e %H:%M %Y" in local time, or in seconds with -p.
std::string format_holds(const std::vector<hold_row_t>& rows, bool scripted, bool parsable_time);

// Runs `zfs holds [-rHp] SNAPSHOT...` (the arguments after "holds"); errors go to standard error
// as zfs prints them. Returns the exit code.
int run_holds(const std::vector<std::string>& args, const hold_registry_t& registry);

}  // namespace zfsstandin
