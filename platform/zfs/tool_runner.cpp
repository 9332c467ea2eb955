/*
 * Starts child processes with posix_spawn, collects what they print and turns failed runs into
 * coded errors. child_process_t owns the pid and the parent's pipe ends, so its destructor can
 * clean up however the caller leaves. run_tool builds one, drains its pipes until both reach end
 * of file and only then reaps it; the retrying variant repeats that whole cycle. throw_if_failed
 * works on a finished result and finds the error code by searching the tool's text for English
 * phrases, which is why the child's locale matters.
 */
#include "platform/zfs/tool_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "agents/zfs/libzfs_api.h"

// POSIX leaves the declaration of environ to the program that uses it.
extern char** environ;

namespace zfsstandin {
namespace {

// Resets the caller's variable to -1, so closing twice does nothing. Without the reset a second
// close could hit an unrelated file that has been given the same number since.
void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// The two ends of a pipe, -1 while not open. There is no destructor: whoever opens it must close
// both ends or hand them on.
struct pipe_t {
    int read = -1;
    int write = -1;
    void open() {
        int fds[2];
        // Close-on-exec is set in the same call that creates the pipe, so a child started by
        // another thread cannot inherit an end. A stray copy of a write end would keep the reader
        // from seeing end of file.
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
        }
        read = fds[0];
        write = fds[1];
    }
    void close() {
        close_fd(read);
        close_fd(write);
    }
};

std::string base_name(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Starts `path` with `sources` as its standard streams (each already open in this process), default
// signal actions, an empty signal mask and no other descriptor. Returns 0 or the errno of the
// failure, exec failures included.
int spawn(const std::string& path, const int (&sources)[3], char* const* argv, char* const* envp,
          pid_t* pid) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (int e = ::posix_spawn_file_actions_init(&actions); e != 0) {
        return e;
    }
    if (int e = ::posix_spawnattr_init(&attributes); e != 0) {
        ::posix_spawn_file_actions_destroy(&actions);
        return e;
    }
    // The calls below return their error instead of setting errno. Each runs only while result is
    // 0, so the first failure is what the caller gets, and both destroy calls are reached either
    // way.
    int result = 0;
    for (int target = 0; target < 3 && result == 0; ++target) {
        // A descriptor given its own number keeps it; a dup2 onto itself clears close-on-exec.
        result = ::posix_spawn_file_actions_adddup2(&actions, sources[target], target);
    }
    // Only the three streams survive the exec; nothing else leaks into long-lived children such
    // as the zfs-fuse daemon.
    if (result == 0) {
        // File actions run in the order they were added, so this must follow the dup2 actions;
        // earlier, it would close the sources before they were copied.
        result = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    }
    sigset_t all;
    sigset_t none;
    ::sigfillset(&all);
    ::sigemptyset(&none);
    if (result == 0) {
        // Exec resets caught signals by itself but leaves ignored ones ignored. Naming them here
        // keeps a parent that ignores SIGPIPE, for instance, from passing that on.
        result = ::posix_spawnattr_setsigdefault(&attributes, &all);
    }
    if (result == 0) {
        result = ::posix_spawnattr_setsigmask(&attributes, &none);
    }
    if (result == 0) {
        // Without these flags the two signal sets above are stored but not applied.
        result = ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    if (result == 0) {
        result = ::posix_spawn(pid, path.c_str(), &actions, &attributes, argv, envp);
    }
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    return result;
}

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

// Arguments are joined with single spaces and not quoted, so one that holds a space looks like two
// in the log.
void note_tool_run(const std::string& path, const std::vector<std::string>& args) {
    const char* log = std::getenv(kToolLogVariable);
    if (log == nullptr || *log == '\0') {
        return;
    }
    std::string line = path;
    for (const auto& a : args) {
        line += ' ';
        line += a;
    }
    line += '\n';
    const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return;
    }
    // One write of one line: runs of several processes append whole lines.
    const ssize_t written = ::write(fd, line.data(), line.size());
    (void)written;
    ::close(fd);
}

// The signal is checked first because code keeps its initial -1 when a child was killed.
std::string exit_status_t::describe() const {
    if (signal != 0) {
        return "signal " + std::to_string(signal);
    }
    return "exit code " + std::to_string(code);
}

child_process_t::child_process_t(const child_launch_t& launch) {
    std::vector<std::string> argv_text;
    argv_text.push_back(launch.argv0.empty() ? base_name(launch.path) : launch.argv0);
    argv_text.insert(argv_text.end(), launch.args.begin(), launch.args.end());
    // These pointers refer to the strings in argv_text, which must be complete by now: adding to
    // it later could move them. The same holds for envp and env_text below.
    std::vector<char*> argv;
    for (auto& a : argv_text) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    std::vector<std::pair<std::string, std::string>> overrides = launch.env;
    overrides.emplace_back("LC_ALL", "C");
    std::vector<std::string> env_text;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry(*e);
        bool replaced = false;
        for (const auto& o : overrides) {
            // The '=' check makes the whole name match: an override of PATH replaces "PATH=/bin"
            // but leaves "PATHS=x". The size check keeps the index in the next condition within
            // the entry.
            if (entry.size() > o.first.size() && entry.compare(0, o.first.size(), o.first) == 0 &&
                entry[o.first.size()] == '=') {
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            env_text.emplace_back(entry);
        }
    }
    for (const auto& o : overrides) {
        env_text.push_back(o.first + "=" + o.second);
    }
    std::vector<char*> envp;
    for (auto& e : env_text) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    pipe_t in, out, err;
    int null_fd = -1;
    try {
        if (launch.in == stdio_mode_t::kPipe) {
            in.open();
        }
        if (launch.out == stdio_mode_t::kPipe) {
            out.open();
        }
        if (launch.err == stdio_mode_t::kPipe) {
            err.open();
        }
        if (launch.in == stdio_mode_t::kNull || launch.out == stdio_mode_t::kNull ||
            launch.err == stdio_mode_t::kNull) {
            // Opened for reading and writing, so one descriptor can serve as input and as either
            // output.
            null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            if (null_fd < 0) {
                throw std::runtime_error(std::string("cannot open /dev/null: ") + std::strerror(errno));
            }
        }
    } catch (...) {
        // pipe_t does not close itself, so the pipes opened before the failure are closed here;
        // for those never opened this does nothing.
        in.close();
        out.close();
        err.close();
        if (null_fd >= 0) {
            ::close(null_fd);
        }
        throw std::runtime_error("cannot run " + launch.path + ": cannot prepare its streams");
    }
    auto pick = [null_fd](stdio_mode_t mode, int pipe_end, int own) {
        switch (mode) {
            case stdio_mode_t::kNull:
                return null_fd;
            case stdio_mode_t::kInherit:
                return own;
            case stdio_mode_t::kPipe:
                return pipe_end;
        }
        return null_fd;
    };
    const int sources[3] = {pick(launch.in, in.read, 0), pick(launch.out, out.write, 1),
                            pick(launch.err, err.write, 2)};

    // posix_spawn rather than fork: the child does not copy the caller's memory map first (the
    // agent's, with its threads and heaps), and exec failures come back as its result.
    const int spawn_errno = spawn(launch.path, sources, argv.data(), envp.data(), &pid_);
    // The parent must drop its copies of the child's ends. While it held out.write or err.write,
    // reading the other end would never report end of file and run_tool would not finish.
    close_fd(in.read);
    close_fd(out.write);
    close_fd(err.write);
    if (null_fd >= 0) {
        ::close(null_fd);
    }
    if (spawn_errno != 0) {
        pid_ = -1;
        // The destructor does not run for an object whose constructor throws, so the parent's ends
        // are released here.
        in.close();
        out.close();
        err.close();
        throw std::runtime_error("cannot run " + launch.path + ": " + std::strerror(spawn_errno));
    }
    // From here the object owns the parent's ends; a stream that is not piped stays -1.
    stdin_ = in.write;
    stdout_ = out.read;
    stderr_ = err.read;
    note_tool_run(launch.path, launch.args);
}

child_process_t::~child_process_t() {
    close_stdin();
    close_stdout();
    close_stderr();
    // The test for a positive pid matters: kill with -1 would signal every process the caller may
    // signal. After reaping, the number may already belong to another process.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        wait();
    }
}

void child_process_t::close_stdin() {
    close_fd(stdin_);
}
void child_process_t::close_stdout() {
    close_fd(stdout_);
}
void child_process_t::close_stderr() {
    close_fd(stderr_);
}

exit_status_t child_process_t::wait() {
    if (reaped_ || pid_ <= 0) {
        return status_;
    }
    int raw = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &raw, 0);
    } while (r < 0 && errno == EINTR);
    // Set even when waitpid failed, so no later call waits on this pid again. The status then
    // keeps code -1 and counts as a failure.
    reaped_ = true;
    if (r == pid_) {
        if (WIFEXITED(raw)) {
            status_.code = WEXITSTATUS(raw);
        } else if (WIFSIGNALED(raw)) {
            status_.signal = WTERMSIG(raw);
        }
    }
    return status_;
}

// Text made only of line breaks and spaces counts as empty and gives, for example, "zfs failed
// with exit code 2".
std::string tool_result_t::error_text() const {
    std::string text = err;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    if (text.empty()) {
        text = base_name(program) + " failed with " + status.describe();
    }
    return text;
}

// Takes its own copy of the launch because it forces both outputs to pipes, whatever the caller
// chose.
tool_result_t run_tool(child_launch_t launch) {
    tool_result_t result;
    result.program = launch.path;
    launch.out = stdio_mode_t::kPipe;
    launch.err = stdio_mode_t::kPipe;
    child_process_t child(launch);
    child.close_stdin();
    bool too_large = false;
    char buffer[65536];
    // Both streams are drained together. Reading one to its end first could hang: the child blocks
    // once the other pipe is full.
    while (child.stdout_fd() >= 0 || child.stderr_fd() >= 0) {
        pollfd fds[2];
        nfds_t count = 0;
        // Closed streams are left out, so a position in fds does not identify a stream: fds[0] is
        // standard error once standard output is closed.
        if (child.stdout_fd() >= 0) {
            fds[count++] = {child.stdout_fd(), POLLIN, 0};
        }
        if (child.stderr_fd() >= 0) {
            fds[count++] = {child.stderr_fd(), POLLIN, 0};
        }
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            const bool is_out = fds[i].fd == child.stdout_fd();
            // Zero is end of file; a read error also ends the stream, so the loop cannot spin on
            // it.
            if (n <= 0) {
                is_out ? child.close_stdout() : child.close_stderr();
                continue;
            }
            if (is_out) {
                if (result.out.size() + static_cast<std::size_t>(n) > kMaxToolOutput) {
                    // The chunk that would pass the limit is dropped and earlier output stays in
                    // the result. The loop goes on until standard error ends too.
                    too_large = true;
                    ::kill(child.pid(), SIGKILL);
                    child.close_stdout();
                } else {
                    result.out.append(buffer, static_cast<std::size_t>(n));
                }
            } else if (result.err.size() < kMaxToolError) {
                // Keeps only what still fits: with 65000 bytes held and 4096 read, 536 are added.
                // Later data is still read and discarded, so the child does not block on a full
                // pipe.
                result.err.append(buffer,
                                  std::min(static_cast<std::size_t>(n), kMaxToolError - result.err.size()));
            }
        }
    }
    result.status = child.wait();
    // Replaces the status left by the SIGKILL above, so the failure is explained by the size limit
    // and not by a signal.
    if (too_large) {
        result.status.code = 1;
        result.status.signal = 0;
        result.err = base_name(launch.path) + " wrote more than " + std::to_string(kMaxToolOutput) +
                     " bytes of output\n";
    }
    return result;
}

tool_result_t run_tool(const std::string& path, const std::vector<std::string>& args) {
    child_launch_t launch;
    launch.path = path;
    launch.args = args;
    return run_tool(std::move(launch));
}

// The deadline is tested only after a run, so the tool runs at least once, even with a patience of
// 0, and the last run may end after the deadline. Failures without "is busy" in the error output
// return at once.
tool_result_t run_tool_while_busy(const std::string& path, const std::vector<std::string>& args,
                                  int patience) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience);
    for (;;) {
        tool_result_t result = run_tool(path, args);
        if (result.succeeded() || !contains(result.err, "is busy") ||
            std::chrono::steady_clock::now() >= deadline) {
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Matching is case-sensitive and the first row found wins: "cannot mount 'tank': permission
// denied" gives EZFS_PERM, because that row stands before "cannot mount".
int error_code_for_text(const std::string& text) {
    struct phrase_t {
        std::string_view text;
        int code;
    };
    // The most specific phrases first: "cannot mount" names the action, not the reason.
    static const phrase_t phrases[] = {
        {"does not exist", EZFS_NOENT},
        {"no such pool", EZFS_NOENT},
        {"no such tag", EZFS_NOENT},
        {"not currently mounted", EZFS_NOENT},
        {"already exists", EZFS_EXISTS},
        {"already mounted", EZFS_BUSY},
        {"is busy", EZFS_BUSY},
        {"permission denied", EZFS_PERM},
        {"out of space", EZFS_NOSPC},
        {"read-only property", EZFS_PROPREADONLY},
        {"read only property", EZFS_PROPREADONLY},
        {"invalid property", EZFS_BADPROP},
        {"bad property", EZFS_BADPROP},
        {"bad numeric value", EZFS_BADPROP},
        {"must be one of", EZFS_BADPROP},
        {"invalid character", EZFS_INVALIDNAME},
        {"invalid dataset name", EZFS_INVALIDNAME},
        {"name is too long", EZFS_INVALIDNAME},
        {"operation not applicable", EZFS_BADTYPE},
        {"not supported", EZFS_NOTSUP},
        {"cannot mount", EZFS_MOUNTFAILED},
        {"cannot unmount", EZFS_UMOUNTFAILED},
    };
    for (const auto& p : phrases) {
        if (contains(text, p.text)) {
            return p.code;
        }
    }
    return EZFS_UNKNOWN;
}

void make_folders(const std::string& folder, int code) {
    // The search starts at 1 to skip a leading slash, which would give an empty first part. "/a/b"
    // makes "/a", then finds no further slash, makes "/a/b" and returns.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        // EEXIST is accepted, so folders already present, or just made by another process, do not
        // stop the walk.
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            throw tool_error_t(code, "cannot create '" + part + "': " + std::strerror(errno));
        }
        if (slash == std::string::npos) {
            return;
        }
    }
}

void throw_if_failed(const tool_result_t& result) {
    if (!result.succeeded()) {
        const std::string text = result.error_text();
        throw tool_error_t(error_code_for_text(text), text);
    }
}

}  // namespace zfsstandin
