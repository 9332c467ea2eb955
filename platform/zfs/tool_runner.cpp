#include "platform/zfs/tool_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

#include "agents/zfs/libzfs_api.h"

extern char** environ;

namespace zfsstandin {
namespace {

void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

struct Pipe {
    int read = -1;
    int write = -1;
    void Open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
        }
        read = fds[0];
        write = fds[1];
    }
    void Close() {
        CloseFd(read);
        CloseFd(write);
    }
};

std::string BaseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes all bytes to a descriptor from the child between fork and exec (async-signal-safe only).
void WriteAllRaw(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

// In the child after fork: connect the streams, reset signals, exec. Reports errno on `report`.
[[noreturn]] void ExecChild(int inFd, int outFd, int errFd, int report, const char* path, char* const* argv,
                            char* const* envp) {
    // Default actions before the mask opens, so no signal reaches a handler of the parent.
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) {
            sigaction(sig, &dfl, nullptr);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int targets[3] = {0, 1, 2};
    const int sources[3] = {inFd, outFd, errFd};
    for (int i = 0; i < 3; ++i) {
        if (sources[i] >= 0 && sources[i] != targets[i]) {
            if (::dup2(sources[i], targets[i]) < 0) {
                const int e = errno;
                WriteAllRaw(report, &e, sizeof e);
                _exit(127);
            }
        } else if (sources[i] == targets[i]) {
            ::fcntl(targets[i], F_SETFD, 0);
        }
    }
    // Only the three streams survive the exec (the report pipe is close-on-exec too); nothing else
    // leaks into long-lived children such as the zfs-fuse daemon.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < 65536; ++fd) {
            if (fd != report) {
                ::close(fd);
            }
        }
    }
    ::execve(path, argv, envp);
    const int e = errno;
    WriteAllRaw(report, &e, sizeof e);
    _exit(127);
}

bool Contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

std::string ExitStatus::Describe() const {
    if (signal != 0) {
        return "signal " + std::to_string(signal);
    }
    return "exit code " + std::to_string(code);
}

ChildProcess::ChildProcess(const ChildLaunch& launch) {
    std::vector<std::string> argvText;
    argvText.push_back(launch.argv0.empty() ? BaseName(launch.path) : launch.argv0);
    argvText.insert(argvText.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv;
    for (auto& a : argvText) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    std::vector<std::pair<std::string, std::string>> overrides = launch.env;
    overrides.emplace_back("LC_ALL", "C");
    std::vector<std::string> envText;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry(*e);
        bool replaced = false;
        for (const auto& o : overrides) {
            if (entry.size() > o.first.size() && entry.compare(0, o.first.size(), o.first) == 0 &&
                entry[o.first.size()] == '=') {
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            envText.emplace_back(entry);
        }
    }
    for (const auto& o : overrides) {
        envText.push_back(o.first + "=" + o.second);
    }
    std::vector<char*> envp;
    for (auto& e : envText) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    Pipe in, out, err, report;
    int nullFd = -1;
    try {
        if (launch.in == StdioMode::kPipe) {
            in.Open();
        }
        if (launch.out == StdioMode::kPipe) {
            out.Open();
        }
        if (launch.err == StdioMode::kPipe) {
            err.Open();
        }
        report.Open();
        if (launch.in == StdioMode::kNull || launch.out == StdioMode::kNull ||
            launch.err == StdioMode::kNull) {
            nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            if (nullFd < 0) {
                throw std::runtime_error(std::string("cannot open /dev/null: ") + std::strerror(errno));
            }
        }
    } catch (...) {
        in.Close();
        out.Close();
        err.Close();
        report.Close();
        if (nullFd >= 0) {
            ::close(nullFd);
        }
        throw std::runtime_error("cannot run " + launch.path + ": cannot prepare its streams");
    }
    auto pick = [nullFd](StdioMode mode, int pipeEnd, int own) {
        switch (mode) {
            case StdioMode::kNull:
                return nullFd;
            case StdioMode::kInherit:
                return own;
            case StdioMode::kPipe:
                return pipeEnd;
        }
        return nullFd;
    };
    const int childIn = pick(launch.in, in.read, 0);
    const int childOut = pick(launch.out, out.write, 1);
    const int childErr = pick(launch.err, err.write, 2);

    const pid_t pid = ::fork();
    if (pid == 0) {
        ExecChild(childIn, childOut, childErr, report.write, launch.path.c_str(), argv.data(), envp.data());
    }
    const int forkErrno = errno;
    CloseFd(in.read);
    CloseFd(out.write);
    CloseFd(err.write);
    CloseFd(report.write);
    if (nullFd >= 0) {
        ::close(nullFd);
    }
    if (pid < 0) {
        in.Close();
        out.Close();
        err.Close();
        report.Close();
        throw std::runtime_error("cannot run " + launch.path + ": " + std::strerror(forkErrno));
    }
    pid_ = pid;
    stdin_ = in.write;
    stdout_ = out.read;
    stderr_ = err.read;

    int childErrno = 0;
    ssize_t got;
    do {
        got = ::read(report.read, &childErrno, sizeof childErrno);
    } while (got < 0 && errno == EINTR);
    CloseFd(report.read);
    if (got == static_cast<ssize_t>(sizeof childErrno)) {
        Wait();
        CloseStdin();
        CloseStdout();
        CloseStderr();
        throw std::runtime_error("cannot run " + launch.path + ": " + std::strerror(childErrno));
    }
}

ChildProcess::~ChildProcess() {
    CloseStdin();
    CloseStdout();
    CloseStderr();
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        Wait();
    }
}

void ChildProcess::CloseStdin() {
    CloseFd(stdin_);
}
void ChildProcess::CloseStdout() {
    CloseFd(stdout_);
}
void ChildProcess::CloseStderr() {
    CloseFd(stderr_);
}

ExitStatus ChildProcess::Wait() {
    if (reaped_ || pid_ <= 0) {
        return status_;
    }
    int raw = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &raw, 0);
    } while (r < 0 && errno == EINTR);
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

std::string ToolResult::ErrorText() const {
    std::string text = err;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    if (text.empty()) {
        text = BaseName(program) + " failed with " + status.Describe();
    }
    return text;
}

ToolResult RunTool(ChildLaunch launch) {
    ToolResult result;
    result.program = launch.path;
    launch.out = StdioMode::kPipe;
    launch.err = StdioMode::kPipe;
    ChildProcess child(launch);
    child.CloseStdin();
    bool tooLarge = false;
    char buffer[65536];
    while (child.StdoutFd() >= 0 || child.StderrFd() >= 0) {
        pollfd fds[2];
        nfds_t count = 0;
        if (child.StdoutFd() >= 0) {
            fds[count++] = {child.StdoutFd(), POLLIN, 0};
        }
        if (child.StderrFd() >= 0) {
            fds[count++] = {child.StderrFd(), POLLIN, 0};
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
            const bool isOut = fds[i].fd == child.StdoutFd();
            if (n <= 0) {
                isOut ? child.CloseStdout() : child.CloseStderr();
                continue;
            }
            if (isOut) {
                if (result.out.size() + static_cast<std::size_t>(n) > kMaxToolOutput) {
                    tooLarge = true;
                    ::kill(child.Pid(), SIGKILL);
                    child.CloseStdout();
                } else {
                    result.out.append(buffer, static_cast<std::size_t>(n));
                }
            } else if (result.err.size() < kMaxToolError) {
                result.err.append(buffer,
                                  std::min(static_cast<std::size_t>(n), kMaxToolError - result.err.size()));
            }
        }
    }
    result.status = child.Wait();
    if (tooLarge) {
        result.status.code = 1;
        result.status.signal = 0;
        result.err = BaseName(launch.path) + " wrote more than " + std::to_string(kMaxToolOutput) +
                     " bytes of output\n";
    }
    return result;
}

ToolResult RunTool(const std::string& path, const std::vector<std::string>& args) {
    ChildLaunch launch;
    launch.path = path;
    launch.args = args;
    return RunTool(std::move(launch));
}

ToolResult RunToolWhileBusy(const std::string& path, const std::vector<std::string>& args, int patience) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience);
    for (;;) {
        ToolResult result = RunTool(path, args);
        if (result.Succeeded() || !Contains(result.err, "is busy") ||
            std::chrono::steady_clock::now() >= deadline) {
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

int ErrorCodeForText(const std::string& text) {
    struct Phrase {
        std::string_view text;
        int code;
    };
    // The most specific phrases first: "cannot mount" names the action, not the reason.
    static const Phrase phrases[] = {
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
        if (Contains(text, p.text)) {
            return p.code;
        }
    }
    return EZFS_UNKNOWN;
}

void MakeFolders(const std::string& folder, int code) {
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            throw ToolError(code, "cannot create '" + part + "': " + std::strerror(errno));
        }
        if (slash == std::string::npos) {
            return;
        }
    }
}

void ThrowIfFailed(const ToolResult& result) {
    if (!result.Succeeded()) {
        const std::string text = result.ErrorText();
        throw ToolError(ErrorCodeForText(text), text);
    }
}

}  // namespace zfsstandin
