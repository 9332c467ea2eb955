#include "CommonLib/threads/execute_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <mutex>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/process_info.h"

namespace posix {

namespace {

constexpr size_t kCapturedErrorSize = 4096;
constexpr int kDrainPollMs = 50;

// Serialises the calls that change the process-wide SIGCHLD disposition.
std::mutex& sigchld_mutex() {
    static std::mutex mutex;
    return mutex;
}

// SIGCHLD at its default action for the scope; the whole previous disposition (handler, flags
// and mask) comes back on every way out.
class default_sigchld_t {
public:
    default_sigchld_t() {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        if (sigaction(SIGCHLD, &action, &previous_) != 0) {
            throw errno_exc_t("Failed to set signal handler.", errno);
        }
    }
    ~default_sigchld_t() { sigaction(SIGCHLD, &previous_, nullptr); }
    default_sigchld_t(const default_sigchld_t&) = delete;
    default_sigchld_t& operator=(const default_sigchld_t&) = delete;

private:
    struct sigaction previous_ {};
};

// The argv of the child: the path, the arguments, a null entry. Each element is logged.
class argument_array_t {
public:
    argument_array_t(const std::string& path, const std::vector<std::string>& arguments) {
        texts_.reserve(arguments.size() + 1);
        texts_.push_back(path);
        texts_.insert(texts_.end(), arguments.begin(), arguments.end());
        for (std::string& text : texts_) {
            logging::general_section().message("Argument [%1].", text);
            argv_.push_back(&text[0]);
        }
        argv_.push_back(nullptr);
    }
    char* const* argv() { return argv_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<char*> argv_;
};

// In the child, between fork and exec: async-signal-safe calls only.
void close_descriptors_above_2() noexcept {
    if (::close_range(3, ~0U, 0) == 0) {
        return;
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return;
    }
    for (rlim_t fd = 3; fd < limit.rlim_cur; ++fd) {
        ::close(static_cast<int>(fd));
    }
}

[[noreturn]] void exec_in_child(const char* path, char* const* argv) noexcept {
    execvp(path, argv);
    _exit(errno);
}

pid_t start_child(const std::string& path, const std::vector<std::string>& arguments, int stderr_pipe[2]) {
    try {
        argument_array_t args(path, arguments);
        const pid_t pid = fork();
        if (pid < 0) {
            throw errno_exc_t("Failed to fork child process for command execution.", errno);
        }
        if (pid == 0) {
            if (stderr_pipe != nullptr) {
                ::close(stderr_pipe[0]);
                if (stderr_pipe[1] != STDERR_FILENO) {
                    ::dup2(stderr_pipe[1], STDERR_FILENO);  // the copy is not close-on-exec
                    ::close(stderr_pipe[1]);
                } else {
                    ::fcntl(STDERR_FILENO, F_SETFD, 0);
                }
            }
            close_descriptors_above_2();
            exec_in_child(path.c_str(), args.argv());
        }
        logging::general_section().message("Child PID [%1].", util::to_string(pid));
        return pid;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to execute async [%1].", path, e);
    }
}

// Owns one descriptor; closes it exactly once.
class fd_holder_t {
public:
    explicit fd_holder_t(int fd = -1) : fd_(fd) {}
    ~fd_holder_t() { reset(); }
    fd_holder_t(const fd_holder_t&) = delete;
    fd_holder_t& operator=(const fd_holder_t&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_;
};

// Appends what the non-blocking descriptor holds now to `captured` (up to its limit, the rest
// is read and dropped); false once it reports the end.
bool read_available(int fd, std::string& captured) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            const size_t room = kCapturedErrorSize - std::min(kCapturedErrorSize, captured.size());
            captured.append(buffer, std::min(room, static_cast<size_t>(n)));
            continue;
        }
        if (n == 0) {
            return false;
        }
        return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

// Drains the child's standard error until it ends or the child has exited (looked at without
// reaping it, so that the join below still collects it). A grandchild that keeps the pipe open
// cannot hold the caller past the child's end.
void drain_until_exit(pid_t pid, int fd, std::string& captured) {
    bool open = true;
    while (open) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            info.si_pid == pid) {
            break;
        }
        pollfd request{fd, POLLIN, 0};
        if (poll(&request, 1, kDrainPollMs) > 0) {
            open = read_available(fd, captured);
        }
    }
    if (open) {
        read_available(fd, captured);
    }
}

}  // namespace

void execute_command(const std::string& path, const std::vector<std::string>& arguments) {
    try {
        std::lock_guard<std::mutex> lock(sigchld_mutex());
        default_sigchld_t sigchld;
        check_child_exit(execute_command_async(path, arguments));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to execute [%1].", path, e);
    }
}

void execute_command(const std::string& path) {
    execute_command(path, std::vector<std::string>());
}

void execute_command(const std::string& path, const std::string& a1) {
    execute_command(path, std::vector<std::string>{a1});
}

void execute_command(const std::string& path, const std::string& a1, const std::string& a2) {
    execute_command(path, std::vector<std::string>{a1, a2});
}

void execute_command(const std::string& path, const std::string& a1, const std::string& a2,
                     const std::string& a3) {
    execute_command(path, std::vector<std::string>{a1, a2, a3});
}

pid_t execute_command_async(const std::string& path, const std::vector<std::string>& arguments) {
    return start_child(path, arguments, nullptr);
}

void join_child_process(pid_t pid, int& status) {
    const std::string id = util::to_string(pid);
    logging::general_section().message("Going to join child process with PID [%1] ...", id);
    pid_t result = -1;
    do {
        result = waitpid(pid, &status, 0);
    } while (result < 0 && errno == EINTR);
    if (result != pid) {
        throw errno_exc_t("Failed to join child process.", errno);
    }
    logging::general_section().message("Child process with PID [%1] joined", id);
}

void check_child_exit(pid_t pid) {
    try {
        int status = 0;
        join_child_process(pid, status);
        const int low = status & 0x7f;
        if (low >= 1 && low <= 126) {
            throw exc::runtime_exc_t("Child ended because uncaught signal: [%1].", util::to_string(low));
        }
        if (low != 0) {
            exc::runtime_exc_t error("Unexpected status: [%1].", util::to_string(status));
            error.set_code(status);
            throw error;
        }
        const int code = (status >> 8) & 0xff;
        if (code != 0) {
            exc::runtime_exc_t error("Child execution has failed. Exit code: [%1].", util::to_string(code));
            error.set_code(code);
            throw error;
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to join process with pid [%1].", util::to_string(pid), e);
    }
}

void execute_command_capture_error(const std::string& path, const std::vector<std::string>& arguments) {
    try {
        std::lock_guard<std::mutex> lock(sigchld_mutex());
        int ends[2] = {-1, -1};
        // Close-on-exec, so a program another thread starts meanwhile does not keep the write
        // end open; the child's copy on descriptor 2 is made by dup2 and stays open.
        if (pipe2(ends, O_CLOEXEC) != 0) {
            throw errno_exc_t("Failed to create pipe for command execution.", errno);
        }
        fd_holder_t read_end(ends[0]);
        fd_holder_t write_end(ends[1]);
        default_sigchld_t sigchld;
        const pid_t pid = start_child(path, arguments, ends);
        try {
            write_end.reset();
            const int flags = fcntl(read_end.get(), F_GETFL);
            if (flags < 0 || fcntl(read_end.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
                // The child still runs: collect it so that it does not stay a zombie.
                int status = 0;
                join_child_process(pid, status);
                throw exc::runtime_exc_t("Failed to unblock read");
            }
            std::string captured;
            drain_until_exit(pid, read_end.get(), captured);
            int status = 0;
            join_child_process(pid, status);
            if ((status & 0x7f) != 0) {
                throw exc::runtime_exc_t("Unexpected status: [%1].", util::to_string(status));
            }
            const int code = (status >> 8) & 0xff;
            if (code != 0) {
                exc::runtime_exc_t error(captured.empty() ? "Problem with " + path : captured);
                error.add_trace(format_message("Process finished with error. Exit code: %1", code));
                throw error;
            }
        } catch (const std::exception& e) {
            exc::rethrow_with_trace("Failed to join process with pid [%1].", util::to_string(pid), e);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to execute [%1].", path, e);
    }
}

void kill_process(pid_t pid, int signal) {
    try {
        if (kill(pid, signal) != 0) {
            throw errno_exc_t("Failed to kill process.", errno);
        }
        logging::general_section().message("Signal [%1] has been sent to PID [%2]", util::to_string(signal),
                                           util::to_string(pid));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to kill process with pid [%1] with signal [%2].",
                                util::to_string(pid), util::to_string(signal), e);
    }
}

bool is_process_running(pid_t pid) {
    if (kill(pid, 0) == 0) {
        return true;
    }
    if (errno == ESRCH) {
        return false;
    }
    throw errno_exc_t("Failed to check whether process is running", errno);
}

namespace proc {

bool is_process_running(const std::string& executable) {
    return !enum_processes(executable).empty();
}

}  // namespace proc

}  // namespace posix
