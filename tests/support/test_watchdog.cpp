#include "tests/support/test_watchdog.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace test_support {
namespace {

// How long a test may run; children of a watched test program see the second variable and leave
// the watch to it.
const char* const kSecondsVariable = "KAVOR_TEST_WATCHDOG_SECONDS";
const char* const kWatcherVariable = "KAVOR_TEST_WATCHDOG_WATCHER";
// One debugger run may itself hang (a process stuck in the kernel never stops for it).
constexpr int kDebuggerSeconds = 60;

struct watch_t {
    std::mutex mutex;
    std::condition_variable changed;
    std::chrono::seconds allowance{0};
    bool armed = false;
    bool paused = false;
    std::chrono::steady_clock::time_point deadline;
    std::string test_name;
    bool thread_started = false;
    bool thread_waiting = false;  // the thread is in its loop, holding nothing but this mutex
};

watch_t& watch() {
    static watch_t* const instance = new watch_t;  // never destroyed: its thread outlives main
    return *instance;
}

void say(const std::string& text) {
    std::string line = "[ WATCHDOG ] " + text + "\n";
    const char* at = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, at, left);
        if (n <= 0) {
            return;
        }
        at += n;
        left -= static_cast<std::size_t>(n);
    }
}

std::string read_small_file(const std::string& path, std::size_t limit = 16384) {
    std::ifstream in(path, std::ios::binary);
    std::string text(limit, '\0');
    in.read(&text[0], static_cast<std::streamsize>(limit));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

std::string command_line_of(pid_t pid) {
    std::string text = read_small_file("/proc/" + std::to_string(pid) + "/cmdline", 400);
    for (char& c : text) {
        if (c == '\0') {
            c = ' ';
        }
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text.empty() ? "(" + read_small_file("/proc/" + std::to_string(pid) + "/comm", 64) + ")" : text;
}

// This process and every process below it, parents before their children.
std::vector<pid_t> process_tree() {
    std::multimap<pid_t, pid_t> children;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (pid <= 0 || *end != '\0') {
                continue;
            }
            const std::string stat = read_small_file(std::string("/proc/") + entry->d_name + "/stat", 1024);
            // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
            const std::size_t close = stat.rfind(')');
            char state = 0;
            long parent = 0;
            if (close != std::string::npos &&
                std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &parent) == 2) {
                children.emplace(static_cast<pid_t>(parent), static_cast<pid_t>(pid));
            }
        }
        ::closedir(proc);
    }
    std::vector<pid_t> tree = {::getpid()};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const auto range = children.equal_range(tree[i]);
        for (auto it = range.first; it != range.second; ++it) {
            tree.push_back(it->second);
        }
    }
    return tree;
}

// What each thread of `pid` waits for in the kernel: a process stuck in a file system (a FUSE
// daemon that does not answer) shows it there, and never stops for a debugger.
void print_kernel_stacks(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = ::opendir(tasks.c_str());
    if (folder == nullptr) {
        return;
    }
    std::vector<std::string> ids;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] != '.') {
            ids.emplace_back(entry->d_name);
        }
    }
    ::closedir(folder);
    for (const std::string& id : ids) {
        const std::string base = tasks + "/" + id;
        std::string name = read_small_file(base + "/comm", 64);
        if (!name.empty() && name.back() == '\n') {
            name.pop_back();
        }
        std::string text =
            "  thread " + id + " (" + name + ") waits in " + read_small_file(base + "/wchan", 128);
        const std::string stack = read_small_file(base + "/stack");
        say(text + (stack.empty() ? "" : ", kernel stack:\n" + stack));
    }
}

bool is_executable(const std::string& path) {
    return ::access(path.c_str(), X_OK) == 0;
}

std::string find_program(const char* name) {
    for (const char* folder : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        const std::string path = std::string(folder) + "/" + name;
        if (is_executable(path)) {
            return path;
        }
    }
    return std::string();
}

// Runs a debugger with its output on this process's standard error, for at most
// kDebuggerSeconds.
void run_debugger(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    pid_t child = -1;
    const int failed = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        say("cannot run " + args[0] + ": " + std::strerror(failed));
        return;
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(kDebuggerSeconds);
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child || (ended < 0 && errno != EINTR)) {
            return;
        }
        if (std::chrono::steady_clock::now() >= give_up) {
            say(args[0] + " did not end within " + std::to_string(kDebuggerSeconds) + " s; killed");
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return;
        }
        const timespec pause = {0, 50 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

void print_stacks(const std::string& test_name, std::chrono::seconds allowance) {
    std::fflush(stdout);
    const std::vector<pid_t> tree = process_tree();
    say(test_name + " still runs after " + std::to_string(allowance.count()) +
        " s: the stacks of its process and of the processes below it (" + std::to_string(tree.size() - 1) +
        ") follow");
    const std::string gdb = find_program("gdb");
    const std::string eu_stack = find_program("eu-stack");
    for (const pid_t pid : tree) {
        say("process " + std::to_string(pid) + ": " + command_line_of(pid));
        print_kernel_stacks(pid);
        if (!gdb.empty()) {
            run_debugger({gdb, "-q", "-nx", "-batch", "-p", std::to_string(pid), "-ex", "set pagination off",
                          "-ex", "thread apply all bt"});
        } else if (!eu_stack.empty()) {
            run_debugger({eu_stack, "-p", std::to_string(pid)});
        } else {
            say("no gdb or eu-stack here (scripts/install-deps installs gdb): kernel stacks only");
        }
    }
    say("end of the stacks of " + test_name + "; its child processes are ended and it is aborted");
}

// The link text of descriptor `fd` of process `pid` ("pipe:[123]"), empty when it has none.
std::string descriptor_target(const std::string& pid, const std::string& fd) {
    char target[256] = {};
    const ssize_t n = ::readlink(("/proc/" + pid + "/fd/" + fd).c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// The processes below this one that hold its standard output or error: CTest waits for those
// pipes to close after the test's end, so these would keep an aborted test until its time-out.
std::vector<std::string> holders_of_the_output() {
    const std::string self = std::to_string(::getpid());
    const std::string out = descriptor_target(self, "1");
    const std::string err = descriptor_target(self, "2");
    std::vector<std::string> holders;
    for (const pid_t pid : process_tree()) {
        const std::string id = std::to_string(pid);
        if (id == self) {
            continue;
        }
        DIR* fds = ::opendir(("/proc/" + id + "/fd").c_str());
        if (fds == nullptr) {
            continue;
        }
        bool holds = false;
        while (const dirent* entry = ::readdir(fds)) {
            if (entry->d_name[0] != '.') {
                const std::string target = descriptor_target(id, entry->d_name);
                holds = holds || (!target.empty() && (target == out || target == err));
            }
        }
        ::closedir(fds);
        if (holds) {
            holders.push_back(id);
        }
    }
    return holders;
}

// After this process's abort, a helper asks the processes that hold its output to end (a
// sandbox's script then takes its sandbox down, pools and all) and kills what is left after
// 30 s. Asked before the abort, they could let the hung test go on and pass.
void end_output_holders_after_abort() {
    const std::vector<std::string> holders = holders_of_the_output();
    if (holders.empty()) {
        return;
    }
    std::vector<std::string> args = {
        "/bin/sh", "-c",
        "self=$1; shift; while kill -0 \"$self\" 2>/dev/null; do sleep 0.1; done; "
        "kill -TERM \"$@\" 2>/dev/null; i=0; "
        "while [ $i -lt 300 ] && kill -0 \"$@\" 2>/dev/null; do sleep 0.1; i=$((i+1)); "
        "done; kill -KILL \"$@\" 2>/dev/null; exit 0",
        "watchdog", std::to_string(::getpid())};
    args.insert(args.end(), holders.begin(), holders.end());
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(&arg[0]);
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY,
                                         0);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t helper = -1;
    if (::posix_spawn(&helper, argv[0], &actions, &attributes, argv.data(), environ) != 0) {
        say("cannot start the helper that ends the processes below the test");
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
}

void watch_loop() {
    watch_t& w = watch();
    std::unique_lock<std::mutex> lock(w.mutex);
    w.thread_waiting = true;
    w.changed.notify_all();
    for (;;) {
        if (!w.armed || w.paused) {
            w.changed.wait(lock);
            continue;
        }
        if (w.changed.wait_until(lock, w.deadline) == std::cv_status::no_timeout ||
            std::chrono::steady_clock::now() < w.deadline || !w.armed || w.paused) {
            continue;
        }
        const std::string name = w.test_name;
        const std::chrono::seconds allowance = w.allowance;
        lock.unlock();
        print_stacks(name, allowance);
        end_output_holders_after_abort();
        std::abort();
    }
}

}  // namespace

void test_watchdog_pause() {
    watch_t& w = watch();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.paused = true;
    w.changed.notify_all();
}

void test_watchdog_resume() {
    watch_t& w = watch();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.paused = false;
    w.deadline = std::chrono::steady_clock::now() + w.allowance;
    w.changed.notify_all();
}

namespace test_watchdog_detail {

bool start_from_environment() {
    const char* seconds = std::getenv(kSecondsVariable);
    const char* watcher = std::getenv(kWatcherVariable);
    if (seconds == nullptr || (watcher != nullptr && *watcher != '\0')) {
        return false;
    }
    char* end = nullptr;
    const long value = std::strtol(seconds, &end, 10);
    if (end == seconds || *end != '\0' || value <= 0) {
        return false;
    }
    watch().allowance = std::chrono::seconds(value);
    ::setenv(kWatcherVariable, std::to_string(::getpid()).c_str(), 1);
    // Where Yama restricts ptrace to ancestors, the debugger (a child) may still attach here.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    return true;
}

void arm(const std::string& test_name) {
    watch_t& w = watch();
    std::unique_lock<std::mutex> lock(w.mutex);
    // The thread starts with the first test, not before main. A test that forks meets it, so the
    // test waits until the thread is in its loop: a thread still starting holds the C library's
    // (and the sanitizer's) thread locks, and a child forked then hangs in its first thread start.
    if (!w.thread_started) {
        std::thread(watch_loop).detach();
        w.thread_started = true;
        w.changed.wait(lock, [&] { return w.thread_waiting; });
    }
    w.test_name = test_name;
    w.armed = true;
    w.paused = false;
    w.deadline = std::chrono::steady_clock::now() + w.allowance;
    w.changed.notify_all();
}

void disarm() {
    watch_t& w = watch();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.armed = false;
    w.changed.notify_all();
}

}  // namespace test_watchdog_detail
}  // namespace test_support
