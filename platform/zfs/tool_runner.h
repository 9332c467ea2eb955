// Child processes of the ZFS stand-in: zfs-fuse's zfs and zpool (and mount, umount) started with an
// argument vector, never through a shell.
//
//     tool_result_t listed = run_tool(kRealZpool, {"list", "-H", "-o", "name"});
//     if (!listed.succeeded()) throw tool_error_t(EZFS_UNKNOWN, listed.error_text());
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zfsstandin {

// zfs-fuse's own tools. The front command replaces "zfs" on PATH, so the stand-in names them by path.
inline constexpr const char* kRealZfs = "/sbin/zfs";
inline constexpr const char* kRealZpool = "/sbin/zpool";
inline constexpr const char* kMountProgram = "/bin/mount";
inline constexpr const char* kUmountProgram = "/bin/umount";

// The environment variable naming a file to which every child started here, and every run of the
// front command, appends one line: the program's path and its arguments. Benchmarks and tests count
// the tool processes a call costs by its lines; unset, nothing is written.
inline constexpr const char* kToolLogVariable = "KAVOR_ZFS_STANDIN_TOOL_LOG";

// Appends the line of one tool run to the file kToolLogVariable names (created 0600, never through
// a symbolic link); does nothing without it, and ignores failures.
void note_tool_run(const std::string& path, const std::vector<std::string>& args);

// How one standard stream of a child is connected.
enum class stdio_mode_t {
    kNull,     // /dev/null
    kInherit,  // the parent's stream
    kPipe      // a pipe whose other end the parent reads or writes
};

// What to start: the program, its arguments, its streams and environment.
struct child_launch_t {
    std::string path;               // absolute path of the program; no PATH lookup
    std::vector<std::string> args;  // arguments after the program name
    std::string argv0;              // program name shown to the child; the path's last part when empty
    stdio_mode_t in = stdio_mode_t::kNull;
    stdio_mode_t out = stdio_mode_t::kPipe;
    stdio_mode_t err = stdio_mode_t::kPipe;
    // Variables set or replaced in the child's environment; the rest is inherited. LC_ALL=C is
    // always set, because the stand-in parses the tools' output.
    std::vector<std::pair<std::string, std::string>> env;
};

// How a child ended: an exit code, or the signal that killed it.
struct exit_status_t {
    int code = -1;
    int signal = 0;
    bool succeeded() const { return signal == 0 && code == 0; }
    std::string describe() const;  // "exit code 2" or "signal 9"
};

// A running child, started with posix_spawn. The child gets default signal dispositions, an empty
// signal mask and no descriptors but its three standard streams. Not copyable; not thread-safe.
class child_process_t {
public:
    // Starts the child and notes the run (note_tool_run). Throws std::runtime_error "cannot run
    // <path>: <reason>" when it cannot start (a program that cannot be executed included).
    explicit child_process_t(const child_launch_t& launch);
    // Kills a child that still runs (SIGKILL) and reaps it. Never throws.
    ~child_process_t();
    child_process_t(const child_process_t&) = delete;
    child_process_t& operator=(const child_process_t&) = delete;

    pid_t pid() const { return pid_; }
    // The parent's ends of piped streams, -1 for streams that are not piped. Owned by this object.
    int stdin_fd() const { return stdin_; }
    int stdout_fd() const { return stdout_; }
    int stderr_fd() const { return stderr_; }
    void close_stdin();
    void close_stdout();
    void close_stderr();

    // Waits for the child to end (retrying on EINTR) and returns how it ended; a second call
    // returns the same status.
    exit_status_t wait();

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
    bool reaped_ = false;
    exit_status_t status_;
};

// The collected outcome of run_tool.
struct tool_result_t {
    std::string program;  // the program's path
    exit_status_t status;
    std::string out;  // standard output, at most kMaxToolOutput bytes
    std::string err;  // the first kMaxToolError bytes of standard error
    bool succeeded() const { return status.succeeded(); }
    // The tool's error output without trailing line breaks, or "<program> failed with <status>"
    // when it wrote none.
    std::string error_text() const;
};

inline constexpr std::size_t kMaxToolOutput = 64u << 20;
inline constexpr std::size_t kMaxToolError = 64u << 10;

// Runs a child and collects both outputs until it ends; its standard input is /dev/null, or with
// launch.in kPipe a pipe closed at once. A child whose standard output passes
// kMaxToolOutput is killed and reported as failed. Throws std::runtime_error only when the child
// cannot start. Thread-safe.
tool_result_t run_tool(child_launch_t launch);
tool_result_t run_tool(const std::string& path, const std::vector<std::string>& args);

// run_tool, run again while the tool fails with "... is busy", for at most `patience` milliseconds.
// zfs-fuse reports a file system busy for a moment after it was unmounted, because the kernel
// hands the last releases of its files to the daemon asynchronously; a real ZFS does not.
tool_result_t run_tool_while_busy(const std::string& path, const std::vector<std::string>& args,
                                  int patience = 5000);

// A failure with a libzfs error code (zfs_error_t) and the text that describes it.
class tool_error_t : public std::runtime_error {
public:
    tool_error_t(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// Creates `folder` and the folders above it that are missing (mode 0755), as `mkdir -p`. Throws
// tool_error_t with `code` and "cannot create '<folder>': <reason>" for the first one that cannot be made.
void make_folders(const std::string& folder, int code);

// Throws tool_error_t with the code that the tool's error text suggests when the run failed.
void throw_if_failed(const tool_result_t& result);

// The libzfs error code that best matches a zfs or zpool error text; EZFS_UNKNOWN when none does.
int error_code_for_text(const std::string& text);

}  // namespace zfsstandin
