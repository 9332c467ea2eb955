#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/logging/predefined_sections.h"
#include "CommonLib/threads/child_process.h"
#include "agents/framework/async_proc_runner.h"
#include "tests/support/log_capture.h"
#include "tests/support/process_end.h"
#include "tests/support/what_of.h"

namespace zfssupport {
namespace {

using strings_t = std::vector<std::string>;
using test_support::what_of;

posix::CChildProcess::SStartParams shell(const std::string& script) {
    return posix::CChildProcess::SStartParams(logging::dmn_section(), {"-c", script}, true);
}

// The processes of the process group `group`, but its leader.
std::vector<pid_t> group_members(pid_t group) {
    std::vector<pid_t> members;
    DIR* proc = ::opendir("/proc");
    while (dirent* entry = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid > 0 && pid != group && ::getpgid(pid) == group) {
            members.push_back(pid);
        }
    }
    ::closedir(proc);
    return members;
}

// Collects the lines of one stream and hands over the first one when it comes.
struct line_sink_t {
    std::mutex mutex;
    strings_t lines;
    std::promise<std::string> first;

    CAsyncProcRunner::line_callback_t callback() {
        return [this](std::string line) {
            std::lock_guard<std::mutex> lock(mutex);
            if (lines.empty()) {
                first.set_value(line);
            }
            lines.push_back(std::move(line));
        };
    }
};

TEST(CAsyncProcRunner, DeliversEachStreamsNonEmptyLinesWithoutCarriageReturns) {
    strings_t out;
    strings_t err;
    EXPECT_EQ(
        CAsyncProcRunner::RunAndWait(
            "/bin/sh", shell("printf 'a\\r\\n\\n\\nb'; printf 'one\\n\\ntwo\\r' >&2; exit 7"), out, err),
        7);
    EXPECT_EQ(out, (strings_t{"a", "b"}));
    EXPECT_EQ(err, (strings_t{"one", "two"}));
}

TEST(CAsyncProcRunner, ANulByteEndsTheLinesOfItsStreamButNotTheReading) {
    strings_t out;
    strings_t err;
    // Two pipes full after the NUL: a reader that stopped reading would leave the child blocked.
    EXPECT_EQ(CAsyncProcRunner::RunAndWait(
                  "/bin/sh",
                  shell("printf 'x\\000y\\nz\\n'; head -c 131072 /dev/zero | tr '\\000' 'w'; echo err >&2"),
                  out, err),
              0);
    EXPECT_EQ(out, (strings_t{"x"}));
    EXPECT_EQ(err, (strings_t{"err"}));
}

TEST(CAsyncProcRunner, AChildKilledBySignalMakesEveryWaitRethrowIt) {
    test_support::log_capture_t capture;
    CAsyncProcRunner runner("/bin/sh", shell("kill -9 $$"), nullptr, nullptr);
    EXPECT_EQ(what_of([&] { runner.Wait(); }), "Child process has been terminated by signal [9].");
    EXPECT_FALSE(runner.IsRunning());
    EXPECT_EQ(what_of([&] { runner.Wait(); }), "Child process has been terminated by signal [9].");
    EXPECT_NE(capture.bodies().find(
                  "zfslib   | ERR |CAsyncProcRunner: Command [/bin/sh -c kill -9 $$] finished with "
                  "exception.\n"),
              std::string::npos)
        << capture.bodies();
}

TEST(CAsyncProcRunner, TerminateEndsTheWholePipeline) {
    line_sink_t sink;
    test_support::log_capture_t capture;
    CAsyncProcRunner runner("/bin/bash", shell("sleep 100 | sleep 100 & echo $$; wait"), sink.callback(),
                            nullptr);
    const pid_t leader = std::stoi(sink.first.get_future().get());
    const std::vector<pid_t> sleepers = group_members(leader);
    ASSERT_EQ(sleepers.size(), 2u);
    ASSERT_TRUE(runner.IsRunning());

    runner.Terminate();
    EXPECT_FALSE(runner.IsRunning());
    EXPECT_EQ(what_of([&] { runner.Wait(); }), "Child process has been terminated by signal [9].");
    for (const pid_t pid : sleepers) {
        EXPECT_TRUE(test_support::wait_process_end(pid, 10000)) << pid;
    }
    EXPECT_NE(capture.bodies().find("zfslib   | CAsyncProcRunner: Terminate process with pid [" +
                                    std::to_string(leader) +
                                    "], command [/bin/bash -c sleep 100 | sleep 100 & echo "
                                    "$$; wait].\n"),
              std::string::npos)
        << capture.bodies();
}

TEST(CAsyncProcRunner, TerminateAfterTheChildEndedKillsNothing) {
    line_sink_t sink;
    test_support::log_capture_t capture;
    CAsyncProcRunner runner("/bin/sh", shell("echo $$; exit 3"), sink.callback(), nullptr);
    ASSERT_TRUE(test_support::wait_process_end(std::stoi(sink.first.get_future().get()), 10000));
    runner.Terminate();
    EXPECT_EQ(runner.Wait(), 3);
    EXPECT_EQ(runner.Wait(), 3);
    EXPECT_EQ(capture.bodies().find("Terminate process"), std::string::npos) << capture.bodies();
}

TEST(CAsyncProcRunner, DestroyingARunningRunnerKillsItsChild) {
    line_sink_t sink;
    pid_t child = 0;
    {
        CAsyncProcRunner runner("/bin/sh", shell("echo $$; exec sleep 100"), sink.callback(), nullptr);
        child = std::stoi(sink.first.get_future().get());
    }
    EXPECT_TRUE(test_support::wait_process_end(child, 10000));
}

TEST(CAsyncProcRunner, ACommandWithoutArgumentsEndsItsTextWithABlank) {
    CAsyncProcRunner runner("/bin/true", posix::CChildProcess::SStartParams(logging::dmn_section(), {}, true),
                            nullptr, nullptr);
    EXPECT_EQ(runner.GetCommandText(), "/bin/true ");
    EXPECT_EQ(runner.Wait(), 0);
}

}  // namespace
}  // namespace zfssupport
