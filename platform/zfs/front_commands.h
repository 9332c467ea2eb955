// What the `zfs` front command adds to zfs-fuse's zfs: the parsable and verbose output of
// `zfs send -P -v [-n]` that a current ZFS prints, with progress lines while a send runs, and
// `zfs holds` over the recorded hold tags. Everything else passes through unchanged.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/zfs/hold_registry.h"

namespace zfsstandin {

// One `zfs send` call, split into what the front command handles and what zfs-fuse gets.
struct SendRequest {
    bool parsable = false;          // -P
    bool verbose = false;           // -v
    bool dryRun = false;            // -n
    std::string incrementalOption;  // "-i" or "-I", empty for a full send
    std::string base;               // the incremental source as given
    std::string snapshot;           // the snapshot to send
    std::string passedFlags;        // other single-letter flags (R, D, p, ...) for zfs-fuse
    // True when the request needs nothing of the front command (no -P, -v or -n).
    bool PassThrough() const { return !parsable && !verbose && !dryRun; }
    // The arguments of zfs-fuse's own send, after "send".
    std::vector<std::string> RealArgs() const;
};

// Parses the arguments after "send". Throws ToolError with zfs's usage text for a missing option
// argument or a snapshot count other than one.
SendRequest ParseSendArgs(const std::vector<std::string>& args);

// The lines announcing the stream's size (each with its line end): with -P
// "full\t<snapshot>\t<bytes>" or "incremental\t<base's short name>\t<snapshot>\t<bytes>", then
// "size\t<bytes>"; with -v alone the sentences of the human form.
std::string EstimateLines(const SendRequest& request, uint64_t bytes);

// One progress line of a running send: "HH:MM:SS\t<bytes>\t<snapshot>" with -P, aligned columns
// with a rounded size without.
std::string ProgressLine(const SendRequest& request, const std::tm& now, uint64_t bytes);

// A byte count as zfs prints sizes for people ("8.30K", "512B").
std::string HumanSize(uint64_t bytes);

// The exit code a shell reports for a child that ended so: its own, or 128 + the signal.
int ExitCode(const ExitStatus& status);

// Runs the send: the stream unchanged on standard output, the estimate (before it) and progress
// lines (every second while it runs, with -v) on standard error; a dry run prints the estimate on
// standard output and sends nothing. Returns the exit code of zfs-fuse's send.
int RunSend(const SendRequest& request);

// One row of `zfs holds`.
struct HoldRow {
    std::string snapshot;
    std::string tag;
    uint64_t time = 0;
};

// `zfs holds` output: a header and aligned columns, or tab-separated rows without a header with
// -H; the time as "%a %b %e %H:%M %Y" in local time, or in seconds with -p.
std::string FormatHolds(const std::vector<HoldRow>& rows, bool scripted, bool parsableTime);

// Runs `zfs holds [-rHp] SNAPSHOT...` (the arguments after "holds"); errors go to standard error
// as zfs prints them. Returns the exit code.
int RunHolds(const std::vector<std::string>& args, const HoldRegistry& registry);

}  // namespace zfsstandin
