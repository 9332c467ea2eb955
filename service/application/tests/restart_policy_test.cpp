// The supervisor's restart decision with its clock and pause injected: the counter against
// MaxRestartCount, its reset after a long run, the pause of RestartTimeoutSec and a stop
// request during it.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/application/supervisor.h"
#include "service/config/service_config.h"
#include "tests/support/file_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

constexpr int64_t kSecond = 1000000000;

// Time moves only when a test says so; a pause records its length and answers with the event's
// state at once.
class manual_clock_t : public supervisor_clock_t {
public:
    int64_t now_ns() override { return now; }
    bool pause(synch::CWaitAnyEvent& wake, int32_t timeout_ms) override {
        pauses.push_back(timeout_ms);
        if (stop_during_pause) {
            wake.OnTriggered(true);
        }
        return wake.Wait(0);
    }

    int64_t now = 1000 * kSecond;
    std::vector<int32_t> pauses;
    bool stop_during_pause = false;  // a stop request arrives while the pause runs
};

class RestartPolicyTest : public ::testing::Test {
protected:
    void load(const std::string& text) {
        const std::string path = folder_.path() + "/KavorTpxConfig";
        test_support::write_file(path, text);
        config_.Load(path);
    }
    // A child that ran `seconds` and then ended.
    bool decide_after(int64_t seconds) {
        const int64_t start = clock_.now;
        clock_.now += seconds * kSecond;
        return ShouldRestartChild(config_, clock_, start, wake_);
    }

    test_support::temp_folder_t folder_{"kavor restart"};
    CServiceConfig config_;
    manual_clock_t clock_;
    synch::CWaitAnyEvent wake_;
};

TEST_F(RestartPolicyTest, QuickFailuresAreRestartedUntilTheMaximumIsPassed) {
    load("MaxRestartCount = 3\nRestartTimeoutSec = 10\nRestartCountResetTimeoutSec = 60\n");
    test_support::log_capture_t capture;
    for (int expected = 1; expected <= 3; ++expected) {
        EXPECT_TRUE(decide_after(5));
        EXPECT_EQ(config_.GetRestartCount(), expected);
    }
    EXPECT_EQ(clock_.pauses, (std::vector<int32_t>{10000, 10000, 10000}));
    EXPECT_EQ(test_support::what_of([&] { decide_after(5); }),
              "The maximum number of attempts [3] to restart child process has been exhausted");
    EXPECT_EQ(clock_.pauses.size(), 3u);
    const std::string bodies = capture.bodies();
    EXPECT_NE(bodies.find("tpx      | Child process run time [5] sec, restartCountResetTimeoutSec: [60]\n"),
              std::string::npos);
    EXPECT_NE(bodies.find("tpx      | Restarting child process after timeout: [10] sec, restartCount: [3] "
                          "maxRestartCount: [3]\n"),
              std::string::npos);
    EXPECT_EQ(bodies.find("has been reset"), std::string::npos);
}

TEST_F(RestartPolicyTest, OnlyARunLongerThanTheResetTimeResetsTheCounter) {
    load("MaxRestartCount = 3\nRestartTimeoutSec = 10\nRestartCountResetTimeoutSec = 60\n");
    EXPECT_TRUE(decide_after(5));
    EXPECT_TRUE(decide_after(5));
    {
        test_support::log_capture_t capture;
        EXPECT_TRUE(decide_after(60));
        EXPECT_EQ(config_.GetRestartCount(), 3);
        EXPECT_EQ(capture.bodies().find("has been reset"), std::string::npos);
    }
    test_support::log_capture_t capture;
    EXPECT_TRUE(decide_after(61));
    EXPECT_EQ(config_.GetRestartCount(), 1);
    EXPECT_NE(capture.bodies().find("tpx      | Restart counter of child process has been reset\n"),
              std::string::npos);
}

TEST_F(RestartPolicyTest, WithoutTheKeysTheFirstEndIsTheLast) {
    load("");
    EXPECT_EQ(test_support::what_of([&] { decide_after(1000); }),
              "The maximum number of attempts [0] to restart child process has been exhausted");
    EXPECT_TRUE(clock_.pauses.empty());
}

TEST_F(RestartPolicyTest, AStopRequestedDuringThePauseEndsTheSupervisor) {
    load("MaxRestartCount = 3\nRestartTimeoutSec = 10\n");
    clock_.stop_during_pause = true;
    EXPECT_FALSE(decide_after(5));
    EXPECT_EQ(clock_.pauses, (std::vector<int32_t>{10000}));
}

TEST_F(RestartPolicyTest, AStopRequestedBeforeTheDecisionCountsAgainstNoBudget) {
    // With the keys at their defaults (0) an end that nobody asked for exhausts the budget; a
    // requested stop neither counts nor pauses, whatever the keys.
    for (const char* settings : {"", "MaxRestartCount = 3\nRestartTimeoutSec = 10\n"}) {
        SCOPED_TRACE(settings);
        load(settings);
        synch::CWaitAnyEvent stopped;
        stopped.OnTriggered(true);
        test_support::log_capture_t capture;
        const int64_t start = clock_.now;
        clock_.now += 5 * kSecond;
        EXPECT_FALSE(ShouldRestartChild(config_, clock_, start, stopped));
        EXPECT_EQ(config_.GetRestartCount(), 0);
        EXPECT_TRUE(clock_.pauses.empty());
        EXPECT_EQ(capture.bodies(),
                  "tpx      | A stop was requested: the service process is not started again\n");
    }
}

TEST_F(RestartPolicyTest, PauseIsClampedToWhatTheWaitCanTake) {
    const struct {
        int32_t seconds;
        int32_t ms;
    } cases[] = {
        {0, 0}, {-5, 0}, {10, 10000}, {2147483, 2147483000}, {2147484, 2147483000}, {3000000, 2147483000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(GetRestartPauseMs(c.seconds), c.ms);
    }
    // The file takes at most 2147483 s (a longer one keeps the default).
    load("MaxRestartCount = 1\nRestartTimeoutSec = 2147483\n");
    EXPECT_TRUE(decide_after(1));
    EXPECT_EQ(clock_.pauses, (std::vector<int32_t>{2147483000}));
}

TEST_F(RestartPolicyTest, RunTimeIsCountedInWholeSeconds) {
    load("MaxRestartCount = 5\nRestartCountResetTimeoutSec = 1\n");
    EXPECT_TRUE(decide_after(1));
    const int64_t start = clock_.now;
    clock_.now += 2 * kSecond - 1;  // 1.999... s: one whole second, no reset
    EXPECT_TRUE(ShouldRestartChild(config_, clock_, start, wake_));
    EXPECT_EQ(config_.GetRestartCount(), 2);
}

}  // namespace
