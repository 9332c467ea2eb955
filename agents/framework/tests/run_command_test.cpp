#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/optional.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/errors/time_is_out_exc.h"
#include "agents/framework/run_command.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace posix {
namespace {

using test_support::what_of;

struct outputs_t {
    std::string error;
    std::string standard;
};

void run(const std::string& command, const std::vector<std::string>& arguments, outputs_t& outputs,
         int timeout_ms = 0) {
    RunCommand(command, arguments, outputs.error, outputs.standard, timeout_ms, boost::none, true, true);
}

TEST(RunCommand, ReturnsTheOutputsWithoutTheirFinalLineFeeds) {
    outputs_t outputs;
    run("sh", {"-c", "printf 'word\\n\\n'; printf 'note\\r\\n' >&2"}, outputs);
    EXPECT_EQ(outputs.standard, "word");
    EXPECT_EQ(outputs.error, "note");
}

TEST(RunCommand, ANonZeroExitCodeIsAnExceptionCarryingTheCode) {
    struct Case {
        std::string command;
        std::vector<std::string> arguments;
        int code;
        std::string what;
        std::string error_output;
    };
    const Case cases[] = {
        {"sh",
         {"-c", "echo out; echo err >&2; exit 3"},
         3,
         "err\n--tr:Child process has failed. Exit code: [3].\n--tr:Failed to run command [sh] with "
         "arguments.",
         "err"},
        {"sh",
         {"-c", "exit 3"},
         3,
         "Child process has failed. Exit code: [3].\n--tr:Failed to run command [sh] with arguments.",
         ""},
        {"false",
         {},
         1,
         "Child process has failed. Exit code: [1].\n--tr:Failed to run command [false] without arguments.",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        outputs_t outputs;
        try {
            run(c.command, c.arguments, outputs);
            ADD_FAILURE() << "nothing thrown";
        } catch (const exc::runtime_exc_t& e) {
            EXPECT_EQ(std::string(e.what()), c.what);
            EXPECT_EQ(e.get_code(), c.code);
        }
        EXPECT_EQ(outputs.error, c.error_output);
    }
}

TEST(RunCommand, ATimeOutEndsTheChild) {
    outputs_t outputs;
    EXPECT_EQ(what_of<exc::CTimeIsOutExc>([&] { run("sleep", {"10"}, outputs, 500); }),
              "Child process wait timeout.\n--tr:Failed to run command [sleep] with arguments.");
    // Nothing is left to collect: the child was ended and reaped.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(RunCommandLogged, ErrorOutputOfASuccessfulCommandIsAWarningOrAFailure) {
    test_support::log_capture_t capture;
    const std::vector<std::string> arguments = {"-c", "echo listing; echo careful >&2"};
    EXPECT_EQ(RunCommandLogged("sh", arguments, false, 0, boost::none, false, true), "listing");
    EXPECT_NE(capture.bodies().find("dmn      |   listing\n"), std::string::npos) << capture.bodies();
    EXPECT_NE(capture.bodies().find("dmn      | WARN|careful\n"), std::string::npos) << capture.bodies();
    EXPECT_EQ(what_of([&] { RunCommandLogged("sh", arguments, true, 0, boost::none, false, true); }),
              "careful");
}

TEST(LogOpenFiles, ThePathReachesLsofAsOneArgumentThatNoShellReads) {
    const test_support::temp_folder_t folder("kavor lsof");
    const std::string marker = folder.path() + "/ran";
    const std::string path = folder.path() + "/x; touch '" + marker + "'";
    test_support::log_capture_t capture;
    LogOpenFiles(path);
    struct stat status {};
    EXPECT_NE(::stat(marker.c_str(), &status), 0);
    EXPECT_NE(capture.bodies().find("dmn      | WARN|Failed to run lsof for path: [" + path + "].\n"),
              std::string::npos)
        << capture.bodies();
}

TEST(ReadCommandOutput, GivesExactlyTheBytesTheCommandWrote) {
    EXPECT_EQ(ReadCommandOutput("printf 'a\\000b\\n'"), std::string("a\0b\n", 4));
}

}  // namespace
}  // namespace posix
