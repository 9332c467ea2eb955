#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/execute_command.h"
#include "CommonLib/threads/service_command.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using test_support::what_of;

// The pid the command layer logged for the last child it started.
std::string logged_child_pid(const std::string& log) {
    std::smatch match;
    std::string last;
    std::string rest = log;
    while (std::regex_search(rest, match, std::regex("Child PID \\[([0-9]+)\\]\\."))) {
        last = match[1];
        rest = match.suffix();
    }
    return last;
}

// A descriptor the caller has open without close-on-exec, as a careless library would leave.
class inheritable_fd_t {
public:
    inheritable_fd_t() : fd_(::open("/dev/null", O_RDONLY)) {}
    ~inheritable_fd_t() { ::close(fd_); }
    int get() const { return fd_; }

private:
    int fd_;
};

pid_t pid_beyond_max() {
    long max = 0;
    std::ifstream("/proc/sys/kernel/pid_max") >> max;
    return static_cast<pid_t>(max + 1);
}

TEST(ExecuteCommand, ZeroExitIsSuccessAndEveryStepIsLogged) {
    test_support::log_capture_t capture;
    posix::execute_command("/bin/sh", "-c", "exit 0");
    const std::string pid = logged_child_pid(capture.bodies());
    EXPECT_EQ(capture.bodies(),
              "         | Argument [/bin/sh].\n"
              "         | Argument [-c].\n"
              "         | Argument [exit 0].\n"
              "         | Child PID [" +
                  pid +
                  "].\n"
                  "         | Going to join child process with PID [" +
                  pid +
                  "] ...\n"
                  "         | Child process with PID [" +
                  pid + "] joined\n");
}

TEST(ExecuteCommand, FailuresNameTheEndOfTheChild) {
    const struct {
        std::string path;
        std::vector<std::string> arguments;
        std::string message;
        int code;
    } cases[] = {
        {"/bin/sh", {"-c", "exit 3"}, "Child execution has failed. Exit code: [3].", 3},
        {"/nonexistent/program", {}, "Child execution has failed. Exit code: [2].", 2},  // exec's ENOENT
        {"/bin/sh", {"-c", "kill -9 $$"}, "Child ended because uncaught signal: [9].", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        test_support::log_capture_t capture;
        try {
            posix::execute_command(c.path, c.arguments);
            ADD_FAILURE() << "nothing thrown";
        } catch (const exc::runtime_exc_t& e) {
            EXPECT_EQ(std::string(e.what()), c.message + "\n--tr:Failed to join process with pid [" +
                                                 logged_child_pid(capture.bodies()) +
                                                 "].\n--tr:Failed to execute [" + c.path + "].");
            EXPECT_EQ(e.get_code(), c.code);
        }
    }
}

TEST(ExecuteCommand, RestoresTheCallersSigchldDisposition) {
    // Under SIG_IGN the kernel would reap the child itself and the join would fail.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction saved {};
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &saved), 0);
    EXPECT_EQ(what_of([] { posix::execute_command("/bin/sh", "-c", "exit 4"); }).substr(0, 44),
              "Child execution has failed. Exit code: [4].\n");
    posix::execute_command("/bin/sh", "-c", "exit 0");
    struct sigaction now {};
    ASSERT_EQ(sigaction(SIGCHLD, &saved, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
}

TEST(ExecuteCommand, ChildGetsNoDescriptorAboveTwo) {
    const inheritable_fd_t leaked;
    const std::string probe = "test ! -e /proc/self/fd/" + std::to_string(leaked.get());
    posix::execute_command("/bin/sh", "-c", probe);
    posix::execute_command_capture_error("/bin/sh", {"-c", probe + " || { echo leaked >&2; exit 1; }"});
}

TEST(ExecuteCommandCaptureError, StandardErrorBecomesTheMessage) {
    const struct {
        std::string script;
        std::string message;
        std::string trace;
    } cases[] = {
        {"echo 'disk is full' >&2; exit 1", "disk is full\n",
         "\n--tr:Process finished with error. Exit code: 1"},
        {"exit 1", "Problem with /bin/sh", "\n--tr:Process finished with error. Exit code: 1"},
        {"echo ignored >&2; kill -9 $$", "Unexpected status: [9].", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        test_support::log_capture_t capture;
        const std::string text = what_of<exc::runtime_exc_t>([&] {
            posix::execute_command_capture_error("/bin/sh", {"-c", c.script});
        });
        EXPECT_EQ(text, c.message + c.trace + "\n--tr:Failed to join process with pid [" +
                            logged_child_pid(capture.bodies()) + "].\n--tr:Failed to execute [/bin/sh].");
    }
    posix::execute_command_capture_error("/bin/sh", {"-c", "echo warning only >&2"});
}

TEST(ExecuteCommandCaptureError, ChildWritingMoreThanAPipeHoldsIsNotBlocked) {
    // 256 KiB on standard error, then exit 1: the message keeps the first 4096 bytes.
    const std::string text = what_of<exc::runtime_exc_t>([] {
        posix::execute_command_capture_error("/bin/sh",
                                             {"-c", "head -c 262144 /dev/zero | tr '\\0' x >&2; exit 1"});
    });
    EXPECT_EQ(text.substr(0, 4097), std::string(4096, 'x') + "\n");
}

TEST(KillProcess, SignalsALiveProcessAndRefusesAMissingOne) {
    const pid_t child = posix::execute_command_async("/bin/sleep", {"600"});
    EXPECT_TRUE(posix::is_process_running(child));
    EXPECT_TRUE(posix::proc::is_process_running("sleep"));
    EXPECT_TRUE(posix::proc::is_process_running("/bin/sleep"));
    EXPECT_FALSE(posix::proc::is_process_running("kavor-no-such-program"));
    posix::kill_process(child, SIGKILL);
    EXPECT_EQ(what_of([&] { posix::check_child_exit(child); }).substr(0, 41),
              "Child ended because uncaught signal: [9].");

    const pid_t missing = pid_beyond_max();
    EXPECT_FALSE(posix::is_process_running(missing));
    EXPECT_TRUE(posix::is_process_running(getpid()));
    test_support::log_capture_t capture;
    EXPECT_EQ(what_of<posix::errno_exc_t>([&] { posix::kill_process(missing, SIGTERM); }),
              "No such process\nFailed to kill process.\n--tr:Failed to kill process with pid [" +
                  std::to_string(missing) + "] with signal [15].");
    EXPECT_EQ(capture.bodies(), "");
}

}  // namespace

namespace {

TEST(RunServiceCommand, TracesTheStepAndItsOutcome) {
    {
        test_support::log_capture_t capture;
        RunServiceCommand("/bin/true", {}, "Starting service");
        const std::string log = capture.bodies();
        EXPECT_EQ(log.substr(0, 28), "         | Starting service\n");
        EXPECT_NE(log.find("         |   Argument [/bin/true].\n"), std::string::npos) << log;
        EXPECT_EQ(log.substr(log.size() - 32), "         | Starting service ok.\n");
    }
    test_support::log_capture_t capture;
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] {
                  RunServiceCommand("/bin/false", {"--x"}, "Stopping service");
              }).substr(0, 44),
              "Child execution has failed. Exit code: [1].\n");
    const std::string log = capture.bodies();
    EXPECT_EQ(log.substr(log.size() - 36), "         | Stopping service Failed.\n");
}

}  // namespace
