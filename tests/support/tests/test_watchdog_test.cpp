// The test watchdog on a test that hangs on purpose, run in a child of this test program with a
// watch of two seconds: the stacks of the hanging test's thread and of the child process it
// started are printed, the test is aborted and its child ended.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace {

// Frames the printed stacks must show, kept out of line.
__attribute__((noinline)) void watchdog_selftest_child_waits() {
    for (;;) {
        ::pause();
        asm volatile("");
    }
}

__attribute__((noinline)) void watchdog_selftest_hangs(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        asm volatile("");
    }
}

TEST(TestWatchdogSelfTest, HangsWithAChildUntilTheWatchdogEndsIt) {
    if (std::getenv("KAVOR_WATCHDOG_SELFTEST") == nullptr) {
        GTEST_SKIP()
            << "hangs on purpose: run with KAVOR_WATCHDOG_SELFTEST=1 and a short "
               "KAVOR_TEST_WATCHDOG_SECONDS (TestWatchdog.PrintsTheStacksOfAHangingTestAndOfItsChild does)";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        watchdog_selftest_child_waits();
    }
    ASSERT_GT(child, 0);
    watchdog_selftest_hangs(child);
}

// The part of `out` about process `pid`: from its heading to the next process's.
std::string section_of(const std::string& out, pid_t pid) {
    const std::string heading = "[ WATCHDOG ] process " + std::to_string(pid) + ": ";
    const std::size_t begin = out.find(heading);
    if (begin == std::string::npos) {
        return std::string();
    }
    const std::size_t end = out.find("[ WATCHDOG ] process ", begin + heading.size());
    return out.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// The pid of the first process after `pid`'s section, which is its first child.
pid_t next_process_after(const std::string& out, pid_t pid) {
    const std::string heading = "[ WATCHDOG ] process ";
    const std::size_t own = out.find(heading + std::to_string(pid) + ": ");
    const std::size_t next = own == std::string::npos ? own : out.find(heading, own + heading.size());
    return next == std::string::npos ? -1
                                     : static_cast<pid_t>(std::atoi(out.c_str() + next + heading.size()));
}

TEST(TestWatchdog, PrintsTheStacksOfAHangingTestAndOfItsChild) {
    if (::access("/usr/bin/gdb", X_OK) != 0 && ::access("/usr/bin/eu-stack", X_OK) != 0) {
        GTEST_SKIP() << "neither gdb nor eu-stack is installed (scripts/install-deps installs gdb)";
    }
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    std::vector<std::string> args = {
        self, "--gtest_filter=TestWatchdogSelfTest.HangsWithAChildUntilTheWatchdogEndsIt"};
    std::vector<std::string> env = {"KAVOR_WATCHDOG_SELFTEST=1", "KAVOR_TEST_WATCHDOG_SECONDS=2",
                                    // Watched by itself, not left to this test's watch.
                                    "KAVOR_TEST_WATCHDOG_WATCHER="};
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        if (text.rfind("KAVOR_WATCHDOG_SELFTEST=", 0) != 0 && text.rfind("KAVOR_TEST_WATCHDOG_", 0) != 0) {
            env.push_back(text);
        }
    }
    std::vector<char*> argv, envp;
    for (std::string& arg : args) {
        argv.push_back(&arg[0]);
    }
    argv.push_back(nullptr);
    for (std::string& variable : env) {
        envp.push_back(&variable[0]);
    }
    envp.push_back(nullptr);

    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own: the forked child outlives the aborted test and goes with the group.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t hanging = -1;
    const int spawned = ::posix_spawn(&hanging, self, &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipe_fds[1]);
    ASSERT_EQ(spawned, 0);

    // Its output up to the watchdog's last line (the forked child keeps the pipe open after).
    std::string out;
    const std::string last = "[ WATCHDOG ] end of the stacks of TestWatchdogSelfTest.";
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (out.find(last) == std::string::npos && std::chrono::steady_clock::now() < give_up) {
        pollfd ready = {pipe_fds[0], POLLIN, 0};
        if (::poll(&ready, 1, 1000) <= 0) {
            continue;
        }
        char buffer[65536];
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    ::waitpid(hanging, &status, 0);
    // After the abort the forked child, which holds the output too, is ended: the pipe closes.
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() < give_up) {
        pollfd ready = {pipe_fds[0], POLLIN, 0};
        if (::poll(&ready, 1, 1000) <= 0) {
            continue;
        }
        char buffer[65536];
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        closed = n <= 0;
        out.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    }
    ::kill(-hanging, SIGKILL);
    ::close(pipe_fds[0]);
    EXPECT_TRUE(closed) << "a process below the aborted test still holds its output";

    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << "status " << status << "\n" << out;
    EXPECT_NE(out.find("[ WATCHDOG ] TestWatchdogSelfTest.HangsWithAChildUntilTheWatchdogEndsIt still runs "
                       "after 2 s: the stacks of its process and of the processes below it (1) follow"),
              std::string::npos)
        << out;
    EXPECT_NE(section_of(out, hanging).find("watchdog_selftest_hangs"), std::string::npos) << out;
    const pid_t child = next_process_after(out, hanging);
    ASSERT_GT(child, 0) << out;
    EXPECT_NE(section_of(out, child).find("watchdog_selftest_child_waits"), std::string::npos) << out;
    EXPECT_NE(
        out.find(last +
                 "HangsWithAChildUntilTheWatchdogEndsIt; its child processes are ended and it is aborted"),
        std::string::npos)
        << out;
}

}  // namespace
