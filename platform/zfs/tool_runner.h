// Child processes of the ZFS stand-in: zfs-fuse's zfs and zpool (and mount, umount) started with an
// argument vector, never through a shell.
//
//     ToolResult listed = RunTool(kRealZpool, {"list", "-H", "-o", "name"});
//     if (!listed.Succeeded()) throw ToolError(EZFS_UNKNOWN, listed.ErrorText());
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

// How one standard stream of a child is connected.
enum class StdioMode {
    kNull,     // /dev/null
    kInherit,  // the parent's stream
    kPipe      // a pipe whose other end the parent reads or writes
};

// What to start: the program, its arguments, its streams and environment.
struct ChildLaunch {
    std::string path;               // absolute path of the program; no PATH lookup
    std::vector<std::string> args;  // arguments after the program name
    std::string argv0;              // program name shown to the child; the path's last part when empty
    StdioMode in = StdioMode::kNull;
    StdioMode out = StdioMode::kPipe;
    StdioMode err = StdioMode::kPipe;
    // Variables set or replaced in the child's environment; the rest is inherited. LC_ALL=C is
    // always set, because the stand-in parses the tools' output.
    std::vector<std::pair<std::string, std::string>> env;
};

// How a child ended: an exit code, or the signal that killed it.
struct ExitStatus {
    int code = -1;
    int signal = 0;
    bool Succeeded() const { return signal == 0 && code == 0; }
    std::string Describe() const;  // "exit code 2" or "signal 9"
};

// A running child. The child gets default signal dispositions, an empty signal mask and no
// descriptors but its three standard streams. Not copyable; not thread-safe.
class ChildProcess {
public:
    // Starts the child. Throws std::runtime_error "cannot run <path>: <reason>" when it cannot start.
    explicit ChildProcess(const ChildLaunch& launch);
    // Kills a child that still runs (SIGKILL) and reaps it. Never throws.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // The parent's ends of piped streams, -1 for streams that are not piped. Owned by this object.
    int StdinFd() const { return stdin_; }
    int StdoutFd() const { return stdout_; }
    int StderrFd() const { return stderr_; }
    void CloseStdin();
    void CloseStdout();
    void CloseStderr();

    // Waits for the child to end (retrying on EINTR) and returns how it ended; a second call
    // returns the same status.
    ExitStatus Wait();

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
    bool reaped_ = false;
    ExitStatus status_;
};

// The collected outcome of RunTool.
struct ToolResult {
    std::string program;  // the program's path
    ExitStatus status;
    std::string out;  // standard output, at most kMaxToolOutput bytes
    std::string err;  // the first kMaxToolError bytes of standard error
    bool Succeeded() const { return status.Succeeded(); }
    // The tool's error output without trailing line breaks, or "<program> failed with <status>"
    // when it wrote none.
    std::string ErrorText() const;
};

inline constexpr std::size_t kMaxToolOutput = 64u << 20;
inline constexpr std::size_t kMaxToolError = 64u << 10;

// Runs a child and collects both outputs until it ends; its standard input is /dev/null, or with
// launch.in kPipe a pipe closed at once. A child whose standard output passes
// kMaxToolOutput is killed and reported as failed. Throws std::runtime_error only when the child
// cannot start. Thread-safe.
ToolResult RunTool(ChildLaunch launch);
ToolResult RunTool(const std::string& path, const std::vector<std::string>& args);

// RunTool, run again while the tool fails with "... is busy", for at most `patience` milliseconds.
// zfs-fuse reports a file system busy for a moment after it was unmounted, because the kernel
// hands the last releases of its files to the daemon asynchronously; a real ZFS does not.
ToolResult RunToolWhileBusy(const std::string& path, const std::vector<std::string>& args,
                            int patience = 5000);

// A failure with a libzfs error code (zfs_error_t) and the text that describes it.
class ToolError : public std::runtime_error {
public:
    ToolError(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

// Creates `folder` and the folders above it that are missing (mode 0755), as `mkdir -p`. Throws
// ToolError with `code` and "cannot create '<folder>': <reason>" for the first one that cannot be made.
void MakeFolders(const std::string& folder, int code);

// Throws ToolError with the code that the tool's error text suggests when the run failed.
void ThrowIfFailed(const ToolResult& result);

// The libzfs error code that best matches a zfs or zpool error text; EZFS_UNKNOWN when none does.
int ErrorCodeForText(const std::string& text);

}  // namespace zfsstandin
