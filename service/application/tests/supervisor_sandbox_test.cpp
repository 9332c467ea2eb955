// The supervisor as run-service runs it, in the sandbox (its pid file is the fixed
// "/var/run/kavortpxsupervisor.pid"), with a stand-in in place of the service process that
// notifies, dies or asks the supervisor to stop as a plan tells it
// (service_process_standin_main.cpp).
#include <signal.h>
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "CommonLib/logging/log.h"
#include "CommonLib/threads/stop_evt.h"
#include "service/application/service_application.h"
#include "service/application/tests/tpx_program.h"
#include "tests/support/file_text.h"
#include "tests/support/file_wait.h"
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
        // Each run of a test stands alone: no stop request left from the one before, its log
        // lines and its children's records only.
        synch::GetAppStopEvt().Reset();
        log_start_ = read_file(log_path()).size();
        for (const char* record : {".runs", ".serving"}) {
            ::unlink((plan_path() + record).c_str());
        }
        service_application_options_t options;
        options.configuration_path = folder_.path() + "/KavorTpxConfig";
        options.service_executable = [] { return std::string(KAVOR_SERVICE_STANDIN); };
        CServiceApplication application("kavortpx", options);
        const std::string thrown = test_support::what_of([&] { result = application.RunService(); });
        logging::log_t::instance()->write_out();
        // The next run opens the same log file again instead of a "_1" beside this one.
        logging::log_t::instance()->set_receiver(nullptr);
        return thrown;
    }

    std::string plan_path() const { return folder_.path() + "/plan"; }
    std::string log_path() const { return folder_.path() + "/KavorTpxSupervisor.log"; }
    // The supervisor's log lines of the last run.
    std::string log_text() const { return read_file(log_path()).substr(log_start_); }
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
    size_t log_start_ = 0;
};

TEST_F(SupervisorSandboxTest, RestartsAChildThatEndedOrDiedUntilTheMaximumIsPassed) {
    if (!test_support::in_sandbox()) {
        return;
    }
    int result = -1;
    const std::string thrown =
        run_service("MaxRestartCount = 2\nRestartTimeoutSec = 0\nRestartCountResetTimeoutSec = 1000\n",
                    "exit 3\nkill\nnotify 0\n", result);
    // The third end passes the maximum twice: once inside the loop, once as its way out.
    EXPECT_EQ(thrown, "The maximum number of attempts [2] to restart child process has been exhausted");
    EXPECT_EQ(runs(), 3);
    const std::string log = log_text();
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

TEST_F(SupervisorSandboxTest, AStopAskedForEndsTheSupervisorWithExitCodeZeroWhateverTheRestartKeys) {
    if (!test_support::in_sandbox()) {
        return;
    }
    struct case_t {
        const char* name;
        const char* plan;
    };
    const case_t stops[] = {
        // SIGTERM to the supervisor while the service process runs, which then ends as the
        // service process does: the supervisor's own stop sends it SIGTERM.
        {"SIGTERM to the supervisor while the child runs", "stop-parent\n"},
        // The child notifies, then the supervisor gets SIGTERM (during a pause of 3000 s).
        {"SIGTERM to the supervisor after the notification", "notify-stop 1\n"},
        // The service process alone was asked to stop: its notification 1.
        {"the service process stopped on request", "notify 1\n"},
    };
    // The keys absent (their defaults) first: a later load keeps what an earlier one read.
    for (const char* settings : {"", "MaxRestartCount = 5\nRestartTimeoutSec = 3000\n"}) {
        for (const case_t& stop : stops) {
            SCOPED_TRACE(std::string(stop.name) + " with [" + settings + "]");
            int result = -1;
            const std::string thrown = run_service(settings, stop.plan, result);
            EXPECT_EQ(thrown, "<nothing thrown>");
            EXPECT_EQ(result, 0);
            EXPECT_EQ(runs(), 1);
            const std::string log = log_text();
            EXPECT_EQ(log.find("has been exhausted"), std::string::npos) << log;
            EXPECT_EQ(log.find("Error occurred"), std::string::npos) << log;
            EXPECT_EQ(log.find("Restarting child process"), std::string::npos) << log;
        }
    }
}

TEST_F(SupervisorSandboxTest, AnEndNobodyAskedForWithTheDefaultKeysEndsTheSupervisorWithExitCodeOne) {
    if (!test_support::in_sandbox()) {
        return;
    }
    for (const char* plan : {"exit 1\n", "kill\n", "notify 0\n"}) {
        SCOPED_TRACE(plan);
        int result = -1;
        EXPECT_EQ(run_service("", plan, result),
                  "The maximum number of attempts [0] to restart child process has been exhausted");
        EXPECT_EQ(runs(), 1);
    }
}

TEST_F(SupervisorSandboxTest, AServiceProcessThatIgnoresTheStopIsKilledTenSecondsAfterItsSigterm) {
    if (!test_support::in_sandbox()) {
        return;
    }
    // The child ignores SIGTERM and keeps its pipe open, then sends SIGTERM to the supervisor,
    // which must not wait for the pipe: it sends SIGTERM, waits 10 s, kills.
    int result = -1;
    const auto before = std::chrono::steady_clock::now();
    const std::string thrown = run_service("", "ignore-term-stop\n", result);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before)
            .count() /
        1000.0;
    RecordProperty("stop_seconds", std::to_string(seconds));
    std::printf("the supervisor's stop took %.1f s\n", seconds);
    EXPECT_EQ(thrown, "<nothing thrown>");
    EXPECT_EQ(result, 0);
    const pid_t child = static_cast<pid_t>(std::atoi(read_file(plan_path() + ".pid.0").c_str()));
    ASSERT_GT(child, 0);
    const std::string log = log_text();
    EXPECT_NE(log.find("A stop was requested: stopping the service process"), std::string::npos) << log;
    EXPECT_NE(log.find("WARN|Child process " + std::to_string(child) +
                       " has not ended within 10000 ms of SIGTERM: killing it."),
              std::string::npos)
        << log;
    // Its status when collected: ended by the SIGKILL.
    EXPECT_NE(log.find("Child process has been terminated by signal [9]."), std::string::npos) << log;
    // Killed and collected: the child is gone.
    EXPECT_EQ(::kill(child, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(SupervisorSandboxTest, StopServiceEndsTheSupervisorWithItsServiceProcessOrDuringItsPause) {
    if (!test_support::in_sandbox()) {
        return;
    }
    struct case_t {
        const char* name;
        const char* settings;
        const char* plan;
        // The text after which kavortpx --stop-service runs, in `file` of the folder.
        const char* file;
        const char* text;
    };
    const case_t cases[] = {
        // Both pid files held: the service process (the stand-in) ends at its SIGTERM with the
        // notification 1; the supervisor ends with it.
        {"while the service process runs", "", "serve\n", "plan.serving", "serving"},
        // Only the supervisor's pid file is held: its service process ended and it waits out a
        // restart pause of 3000 s.
        {"during the restart pause", "MaxRestartCount = 5\nRestartTimeoutSec = 3000\n", "exit 1\n",
         "KavorTpxSupervisor.log", "Child process run time"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(plan_path().append(".serving").c_str());
        const std::string watched = folder_.path() + "/" + c.file;
        const size_t offset = read_file(watched).size();
        test_support::program_run_t stop;
        std::thread stopper([&] {
            if (test_support::wait_for_file_text_from(watched, offset, c.text)) {
                stop = test_support::run_program(KAVOR_TPX, {"--stop-service"});
            }
        });
        int result = -1;
        const std::string thrown = run_service(c.settings, c.plan, result);
        stopper.join();
        EXPECT_EQ(thrown, "<nothing thrown>");
        EXPECT_EQ(result, 0);
        EXPECT_EQ(runs(), 1);
        EXPECT_EQ(stop.code, 0) << stop.err;
        EXPECT_EQ(stop.err, "");
        EXPECT_EQ(read_file("/var/run/kavortpx.pid"), "");
        EXPECT_EQ(read_file("/var/run/kavortpxsupervisor.pid"), "");
    }
}

}  // namespace
