// The supervisor as run-service runs it, in the sandbox (its pid file is the fixed
// "/var/run/kavortpxsupervisor.pid"), with a stand-in in place of the service process that
// notifies, dies or asks the supervisor to stop as a plan tells it
// (service_process_standin_main.cpp).
#include <stdlib.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "CommonLib/logging/log.h"
#include "service/application/service_application.h"
#include "tests/support/file_text.h"
#include "tests/support/sandbox.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using test_support::read_file;
using test_support::write_file;

class SupervisorSandboxTest : public ::testing::Test {
protected:
    // Runs run-service with the restart settings over the stand-in following `plan`; the
    // exception text, or "<nothing thrown>" and the result in `result`.
    std::string run_service(const std::string& settings, const std::string& plan, int& result) {
        write_file(folder_.path() + "/KavorTpxConfig",
                   "FipsMode = no\nBaseLogPath = " + folder_.path() + "\n" + settings);
        write_file(plan_path(), plan);
        ::setenv("KAVOR_STANDIN_PLAN", plan_path().c_str(), 1);
        service_application_options_t options;
        options.configuration_path = folder_.path() + "/KavorTpxConfig";
        options.service_executable = [] { return std::string(KAVOR_SERVICE_STANDIN); };
        CServiceApplication application("kavortpx", options);
        const std::string thrown = test_support::what_of([&] { result = application.RunService(); });
        logging::log_t::instance()->write_out();
        return thrown;
    }

    std::string plan_path() const { return folder_.path() + "/plan"; }
    std::string log_text() const { return read_file(folder_.path() + "/KavorTpxSupervisor.log"); }
    int runs() const {
        std::istringstream lines(read_file(plan_path() + ".runs"));
        std::string line;
        int count = 0;
        while (std::getline(lines, line)) {
            ++count;
        }
        return count;
    }
    // The descriptors run `run` had open, and the ones it should have had: its standard streams
    // and the pipe pair it was given.
    void expect_only_streams_and_channel(int run) const {
        int read_fd = -1;
        int write_fd = -1;
        ASSERT_EQ(std::sscanf(read_file(plan_path() + ".channel." + std::to_string(run)).c_str(), "%d:%d",
                              &read_fd, &write_fd),
                  2);
        std::set<int> open;
        std::istringstream lines(read_file(plan_path() + ".fds." + std::to_string(run)));
        for (int fd = 0; lines >> fd;) {
            open.insert(fd);
        }
        EXPECT_EQ(open, (std::set<int>{0, 1, 2, read_fd, write_fd})) << "run " << run;
    }

    test_support::temp_folder_t folder_{"kavor supervisor"};
};

TEST_F(SupervisorSandboxTest, RestartsAChildThatEndedOrDiedUntilTheMaximumIsPassed) {
    if (!test_support::in_sandbox()) {
        return;
    }
    int result = -1;
    const std::string thrown =
        run_service("MaxRestartCount = 2\nRestartTimeoutSec = 0\nRestartCountResetTimeoutSec = 1000\n",
                    "notify 1\nkill\nnotify 0\n", result);
    // The third end passes the maximum twice: once inside the loop, once as its way out.
    EXPECT_EQ(thrown, "The maximum number of attempts [2] to restart child process has been exhausted");
    EXPECT_EQ(runs(), 3);
    const std::string log = log_text();
    EXPECT_NE(log.find("Received notification [true]"), std::string::npos) << log;
    EXPECT_NE(log.find("Received notification [false]"), std::string::npos) << log;
    const size_t error = log.find("Error occurred");
    ASSERT_NE(error, std::string::npos) << log;
    EXPECT_NE(
        log.find(
            "Failed to retrieve value from the binary stream: received less bytes (0) than expected (4).",
            error),
        std::string::npos)
        << log;
    for (int run = 0; run < 3; ++run) {
        expect_only_streams_and_channel(run);
    }
    // The pid file was held while the supervisor ran and is emptied on its way out.
    EXPECT_EQ(read_file("/var/run/kavortpxsupervisor.pid"), "");
}

TEST_F(SupervisorSandboxTest, AStopRequestEndsTheSupervisorAtItsNextDecision) {
    if (!test_support::in_sandbox()) {
        return;
    }
    int result = -1;
    // The child notifies and sends SIGTERM to the supervisor: a pause of 3000 s ends at once.
    const std::string thrown =
        run_service("MaxRestartCount = 5\nRestartTimeoutSec = 3000\n", "notify-stop 1\n", result);
    EXPECT_EQ(thrown, "<nothing thrown>");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(log_text().find("Restarting child process"), std::string::npos);
}

}  // namespace
