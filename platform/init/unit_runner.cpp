// What the systemctl stand-in (platform/tools/systemctl) runs a unit's service with inside the
// sandbox, as systemd runs a service: the main process in a session of its own (the stand-in of
// the unit's control group) with the unit's environment and descriptor limit, its output
// appended to "<state>/output/<unit>", and a manager process that stays beside it, keeps the
// unit's record (platform/README.md) and reaps it.
//
//   kavor-unit-runner start STATE UNIT TYPE NOTIFY_ACCESS LIMIT_NOFILE STOP_TIMEOUT_SEC [K=V...] -- PROGRAM
//   [ARGS...]
//       TYPE simple: the start succeeds once PROGRAM runs. TYPE notify: the main process gets
//       NOTIFY_SOCKET (an abstract Unix datagram socket) and the start succeeds when "READY=1"
//       comes there from a process that NOTIFY_ACCESS allows (main: the main process, all: any
//       process of its session, none: nobody); it fails when the main process ends first, as
//       systemd's does ("Job for UNIT failed because the control process exited with error code."
//       on standard error, exit code 1). LIMIT_NOFILE: "-", "N" (both limits) or "SOFT:HARD".
//       Once the main process has ended, the rest of its session gets SIGTERM and, after
//       STOP_TIMEOUT_SEC, SIGKILL; the record then reads inactive/dead when it exited with 0 or was
//       ended by SIGTERM, SIGINT, SIGHUP or SIGPIPE (systemd's clean ends), failed/failed with its
//       result otherwise.
//   kavor-unit-runner stop STATE UNIT STOP_TIMEOUT_SEC
//       SIGTERM to every process of the unit's session at once (KillMode=control-group), SIGKILL
//       to those left after STOP_TIMEOUT_SEC; returns once the manager has written the end.
//   kavor-unit-runner notify MESSAGE
//       sends MESSAGE to $NOTIFY_SOCKET, as systemd-notify does (from its own pid), and returns
//       once the manager has read it (or after 10 s).
//
// The record keys it writes: active, sub, main_pid and manager_pid while it runs, result at the
// end. Plain C++ and the C library only.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kUsage = 2;

int usage() {
    std::fprintf(stderr,
                 "usage: kavor-unit-runner start STATE UNIT TYPE NOTIFY_ACCESS LIMIT_NOFILE STOP_TIMEOUT_SEC "
                 "[K=V...] -- PROGRAM [ARGS...]\n"
                 "       kavor-unit-runner stop STATE UNIT STOP_TIMEOUT_SEC\n"
                 "       kavor-unit-runner notify MESSAGE\n");
    return kUsage;
}

int pidfd_open(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// --- The unit's record -------------------------------------------------------------------------

// The keys in the order the shell stand-ins write them.
const char* const kRecordKeys[] = {"load",     "active",   "sub",         "enabled", "description",
                                   "fragment", "main_pid", "manager_pid", "result"};

std::string record_path(const std::string& state, const std::string& unit) {
    return state + "/units/" + unit;
}

std::map<std::string, std::string> read_record(const std::string& state, const std::string& unit) {
    std::map<std::string, std::string> fields;
    std::ifstream in(record_path(state, unit));
    std::string line;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        if (equals != std::string::npos && equals > 0) {
            fields[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return fields;
}

// Sets (an empty value: removes) the given keys in the record, replacing the file at once.
void update_record(const std::string& state, const std::string& unit,
                   const std::map<std::string, std::string>& changes) {
    std::map<std::string, std::string> fields = read_record(state, unit);
    for (const auto& [key, value] : changes) {
        if (value.empty()) {
            fields.erase(key);
        } else {
            fields[key] = value;
        }
    }
    const std::string path = record_path(state, unit);
    const std::string temporary = path + ".runner." + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::trunc);
        for (const char* key : kRecordKeys) {
            const auto it = fields.find(key);
            if (it != fields.end()) {
                out << key << "=" << it->second << "\n";
            }
        }
    }
    std::rename(temporary.c_str(), path.c_str());
}

// --- Processes ---------------------------------------------------------------------------------

// The session of a process from /proc, or -1.
pid_t session_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return -1;
    }
    // "pid (comm) state ppid pgrp session ...": the name may hold blanks and parentheses.
    const auto close = line.rfind(')');
    char state = 0;
    long parent = 0, group = 0, session = 0;
    if (close == std::string::npos ||
        std::sscanf(line.c_str() + close + 1, " %c %ld %ld %ld", &state, &parent, &group, &session) != 4 ||
        state == 'Z') {
        return -1;
    }
    return static_cast<pid_t>(session);
}

// The live processes of session `session` (the unit's control group).
std::vector<pid_t> session_members(pid_t session) {
    std::vector<pid_t> members;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return members;
    }
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid > 0 && *end == '\0' && session_of(static_cast<pid_t>(pid)) == session) {
            members.push_back(static_cast<pid_t>(pid));
        }
    }
    ::closedir(proc);
    return members;
}

// SIGTERM to every process of the session, then SIGKILL to those left after `timeout_sec`; returns
// once none is left (or after a last round of SIGKILL).
void end_session(pid_t session, int timeout_sec) {
    for (const pid_t pid : session_members(session)) {
        ::kill(pid, SIGTERM);
        ::kill(pid, SIGCONT);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_sec);
    bool killed = false;
    for (;;) {
        const std::vector<pid_t> left = session_members(session);
        if (left.empty()) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            if (killed) {
                return;
            }
            for (const pid_t pid : left) {
                ::kill(pid, SIGKILL);
            }
            killed = true;
        }
        // Woken by the end of any of them; a new member shows at the next look.
        std::vector<pollfd> ends;
        for (const pid_t pid : left) {
            const int fd = pidfd_open(pid);
            if (fd >= 0) {
                ends.push_back(pollfd{fd, POLLIN, 0});
            }
        }
        const auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        ::poll(ends.data(), ends.size(),
               killed ? 1000 : static_cast<int>(std::min<long long>(left_ms, 200) + 1));
        for (const pollfd& end : ends) {
            ::close(end.fd);
        }
    }
}

// --- The notification socket -------------------------------------------------------------------

// An abstract Unix datagram socket named "@kavor-unit/<unit>/<pid>/<random>", receiving the
// sender's credentials; its name as NOTIFY_SOCKET gives it. The random part keeps it apart from
// the runners of other sandboxes, which share the abstract namespace and may have the same pid.
int make_notify_socket(const std::string& unit, std::string& name) {
    unsigned char random[8] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    char part[2 * sizeof random + 1] = {};
    for (size_t i = 0; i < sizeof random; ++i) {
        std::snprintf(part + 2 * i, 3, "%02x", random[i]);
    }
    name = "kavor-unit/" + unit + "/" + std::to_string(::getpid()) + "/" + part;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), std::min(name.size(), sizeof address.sun_path - 2));
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 +
                                                    std::min(name.size(), sizeof address.sun_path - 2));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        ::close(fd);
        return -1;
    }
    name = "@" + name;
    return fd;
}

// Whether a message on the socket said READY=1 from a sender that `access` allows.
bool read_ready(int fd, const std::string& access, pid_t main_pid) {
    bool ready = false;
    for (;;) {
        char text[4096];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(4 * sizeof(int))];
        iovec part{text, sizeof text - 1};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n < 0) {
            return ready;
        }
        pid_t sender = -1;
        // A barrier: descriptors sent along, closed once the message is read, so that the sender
        // waits for that and is still there to be looked up.
        std::vector<int> barriers;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
             header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS) {
                ucred credentials{};
                std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
                sender = credentials.pid;
            } else if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
                const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                for (size_t i = 0; i < count; ++i) {
                    int fd = -1;
                    std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
                    barriers.push_back(fd);
                }
            }
        }
        struct closer_t {
            std::vector<int>& fds;
            ~closer_t() {
                for (const int fd : fds) {
                    ::close(fd);
                }
            }
        } close_barriers{barriers};
        const bool allowed = (access == "all" && sender > 0 && session_of(sender) == main_pid) ||
                             (access == "main" && sender == main_pid);
        if (!allowed) {
            std::fprintf(stderr,
                         "kavor-unit-runner: a notification from pid %d is ignored (NotifyAccess=%s)\n",
                         static_cast<int>(sender), access.c_str());
            continue;
        }
        std::istringstream lines(std::string(text, static_cast<size_t>(n)));
        std::string line;
        while (std::getline(lines, line)) {
            ready = ready || line == "READY=1";
        }
    }
}

// --- start -------------------------------------------------------------------------------------

struct start_t {
    std::string state;
    std::string unit;
    std::string type;
    std::string notify_access;
    std::string limit_nofile;
    int stop_timeout_sec = 90;
    std::vector<std::string> environment;
    std::vector<std::string> argv;
};

// The result of an end as systemd names it, and whether it is a clean one.
std::string result_of(int status, bool& clean) {
    if (WIFEXITED(status)) {
        clean = WEXITSTATUS(status) == 0;
        return clean ? "success" : "exit-code";
    }
    const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    clean = signal == SIGTERM || signal == SIGINT || signal == SIGHUP || signal == SIGPIPE;
    return clean ? "success" : "signal";
}

// The manager: starts the main process, reports the start's outcome on `report` (a line "ready"
// or "failed <result>"), keeps the record, reaps the main process and ends the rest of its session.
[[noreturn]] void manage(const start_t& start, int report) {
    std::string socket_name;
    const bool notify = start.type == "notify";
    const int notify_fd = notify ? make_notify_socket(start.unit, socket_name) : -1;
    int exec_pipe[2];
    if ((notify && notify_fd < 0) || ::pipe2(exec_pipe, O_CLOEXEC) != 0) {
        dprintf(report, "failed resources\n");
        std::_Exit(1);
    }
    std::vector<std::string> environment = {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin"};
    for (const std::string& pair : start.environment) {
        environment.push_back(pair);
    }
    if (notify) {
        environment.push_back("NOTIFY_SOCKET=" + socket_name);
    }
    std::vector<char*> argv;
    for (const std::string& word : start.argv) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& pair : environment) {
        envp.push_back(const_cast<char*>(pair.c_str()));
    }
    envp.push_back(nullptr);
    ::mkdir((start.state + "/output").c_str(), 0755);
    const std::string output = start.state + "/output/" + start.unit;

    const pid_t main_pid = ::fork();
    if (main_pid == 0) {
        ::setsid();
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) {
            const int error = errno;
            (void)!::write(exec_pipe[1], &error, sizeof error);
            std::_Exit(127);
        }
        if (start.limit_nofile != "-") {
            // "N" sets both limits, "SOFT:HARD" each, as LimitNOFILE= does.
            char* end = nullptr;
            const rlim_t soft = std::strtoull(start.limit_nofile.c_str(), &end, 10);
            const rlim_t hard = *end == ':' ? std::strtoull(end + 1, nullptr, 10) : soft;
            const rlimit limit{soft, hard};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
                const int error = errno;
                (void)!::write(exec_pipe[1], &error, sizeof error);
                std::_Exit(127);
            }
        }
        // As systemd starts a service: no signal blocked or ignored.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD}) {
            std::signal(signal, SIG_DFL);
        }
        ::execve(argv[0], argv.data(), envp.data());
        const int error = errno;
        (void)!::write(exec_pipe[1], &error, sizeof error);
        std::_Exit(127);
    }
    ::close(exec_pipe[1]);
    int exec_error = 0;
    const bool exec_failed = main_pid < 0 || ::read(exec_pipe[0], &exec_error, sizeof exec_error) > 0;
    ::close(exec_pipe[0]);
    if (main_pid < 0) {
        dprintf(report, "failed resources\n");
        std::_Exit(1);
    }
    update_record(start.state, start.unit,
                  {{"active", notify ? "activating" : "active"},
                   {"sub", notify ? "start" : "running"},
                   {"main_pid", std::to_string(main_pid)},
                   {"manager_pid", std::to_string(::getpid())},
                   {"result", ""}});
    bool reported = false;
    if (!notify && !exec_failed) {
        dprintf(report, "ready\n");
        ::close(report);
        reported = true;
    }
    const int main_end = pidfd_open(main_pid);
    int status = 0;
    if (main_end < 0) {
        ::waitpid(main_pid, &status, 0);
    }
    while (main_end >= 0) {
        pollfd waits[2] = {{main_end, POLLIN, 0}, {notify_fd, POLLIN, 0}};
        if (::poll(waits, notify_fd >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) {
            break;
        }
        if (notify_fd >= 0 && (waits[1].revents & POLLIN) != 0 &&
            read_ready(notify_fd, start.notify_access, main_pid) && !reported) {
            update_record(start.state, start.unit, {{"active", "active"}, {"sub", "running"}});
            dprintf(report, "ready\n");
            ::close(report);
            reported = true;
        }
        if ((waits[0].revents & POLLIN) != 0) {
            if (::waitpid(main_pid, &status, 0) == main_pid) {
                break;
            }
        }
    }
    bool clean = false;
    std::string result = result_of(status, clean);
    if (exec_failed) {
        clean = false;
        result = "exit-code";
    }
    if (!reported) {
        // A notify service that ended before it was ready failed its start, however it ended.
        clean = false;
        if (result == "success") {
            result = "protocol";
        }
        dprintf(report, "failed %s\n", result.c_str());
        ::close(report);
    }
    end_session(main_pid, start.stop_timeout_sec);
    update_record(start.state, start.unit,
                  {{"active", clean ? "inactive" : "failed"},
                   {"sub", clean ? "dead" : "failed"},
                   {"main_pid", ""},
                   {"manager_pid", ""},
                   {"result", result}});
    std::_Exit(0);
}

int run_start(const start_t& start) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        std::perror("kavor-unit-runner: pipe");
        return 1;
    }
    const pid_t middle = ::fork();
    if (middle == 0) {
        // The manager leaves the caller's session and is re-parented to process 1, which reaps
        // it; it keeps none of the caller's descriptors but the report.
        ::setsid();
        if (::fork() != 0) {
            std::_Exit(0);
        }
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd) {
            ::dup2(null, fd);
        }
        const int report_fd = ::fcntl(report[1], F_DUPFD_CLOEXEC, 3);
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != report_fd) {
                ::close(fd);
            }
        }
        manage(start, report_fd);
    }
    ::close(report[1]);
    ::waitpid(middle, nullptr, 0);
    std::string outcome;
    char c = 0;
    while (::read(report[0], &c, 1) == 1 && c != '\n') {
        outcome += c;
    }
    ::close(report[0]);
    if (outcome == "ready") {
        return 0;
    }
    std::fprintf(stderr,
                 "Job for %s failed because the control process exited with error code.\n"
                 "See \"systemctl status %s\" and \"journalctl -xeu %s\" for details.\n",
                 start.unit.c_str(), start.unit.c_str(), start.unit.c_str());
    return 1;
}

// --- stop --------------------------------------------------------------------------------------

int run_stop(const std::string& state, const std::string& unit, int timeout_sec) {
    const std::map<std::string, std::string> record = read_record(state, unit);
    const auto main_it = record.find("main_pid");
    const auto manager_it = record.find("manager_pid");
    if (main_it == record.end() || manager_it == record.end()) {
        return 0;
    }
    const pid_t main_pid = static_cast<pid_t>(std::atoi(main_it->second.c_str()));
    const pid_t manager = static_cast<pid_t>(std::atoi(manager_it->second.c_str()));
    const int manager_end = manager > 0 ? pidfd_open(manager) : -1;
    if (manager_end < 0) {
        return 0;  // its manager is gone: nothing of it runs
    }
    for (const pid_t pid : session_members(main_pid)) {
        ::kill(pid, SIGTERM);
        ::kill(pid, SIGCONT);
    }
    pollfd end{manager_end, POLLIN, 0};
    if (::poll(&end, 1, timeout_sec * 1000) == 0) {
        for (const pid_t pid : session_members(main_pid)) {
            ::kill(pid, SIGKILL);
        }
        ::poll(&end, 1, -1);
    }
    ::close(manager_end);
    return 0;
}

// --- notify ------------------------------------------------------------------------------------

int run_notify(const std::string& message) {
    const char* socket_name = std::getenv("NOTIFY_SOCKET");
    if (socket_name == nullptr || socket_name[0] == '\0') {
        std::fprintf(stderr, "kavor-unit-runner: NOTIFY_SOCKET is not set\n");
        return 1;
    }
    const std::string name = socket_name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t length = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path, name.data(), length);
    if (address.sun_path[0] == '@') {
        address.sun_path[0] = '\0';
    }
    // The message goes with the write end of a pipe, which the manager closes once it has read
    // the message: waiting for that, this process is still there when the manager checks who
    // sent it (NotifyAccess=all), as systemd-notify waits on its barrier.
    int barrier[2];
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::pipe2(barrier, O_CLOEXEC) != 0) {
        std::perror("kavor-unit-runner: socket");
        return 1;
    }
    iovec part{const_cast<char*>(message.data()), message.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr out{};
    out.msg_name = &address;
    out.msg_namelen = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
    out.msg_iov = &part;
    out.msg_iovlen = 1;
    out.msg_control = control;
    out.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&out);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &barrier[1], sizeof(int));
    if (::sendmsg(fd, &out, MSG_NOSIGNAL) < 0) {
        std::perror("kavor-unit-runner: sendmsg");
        return 1;
    }
    ::close(fd);
    ::close(barrier[1]);
    pollfd read{barrier[0], POLLIN, 0};
    ::poll(&read, 1, 10000);
    ::close(barrier[0]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "notify") {
        return run_notify(args[1]);
    }
    if (args.size() == 4 && args[0] == "stop") {
        return run_stop(args[1], args[2], std::atoi(args[3].c_str()));
    }
    if (args.size() >= 9 && args[0] == "start") {
        start_t start;
        start.state = args[1];
        start.unit = args[2];
        start.type = args[3];
        start.notify_access = args[4];
        start.limit_nofile = args[5];
        start.stop_timeout_sec = std::atoi(args[6].c_str());
        size_t at = 7;
        for (; at < args.size() && args[at] != "--"; ++at) {
            start.environment.push_back(args[at]);
        }
        if (at + 1 >= args.size() || (start.type != "simple" && start.type != "notify")) {
            return usage();
        }
        start.argv.assign(args.begin() + static_cast<long>(at) + 1, args.end());
        return run_start(start);
    }
    return usage();
}
