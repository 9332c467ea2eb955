#include <poll.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/threads/stop_evt.h"
#include "agents/framework/app_term_timer.h"
#include "agents/framework/tests/manual_clock.h"
#include "agents/framework/ungraceful_term_performer.h"
#include "tests/support/log_capture.h"

namespace zfssupport {
namespace zfsmtl {
namespace {

using std::chrono::seconds;

// Whether the event is signalled within `timeout_ms`, waiting on its descriptor.
bool wait_signalled(synch::CStopEvt& event, int timeout_ms) {
    std::vector<int> fds;
    event.GetWaitableEvent()->GetPollDescriptors(fds);
    pollfd entry{fds.at(0), POLLIN, 0};
    return ::poll(&entry, 1, timeout_ms) == 1;
}

const char kTimeoutWarning[] = "zfsmtlage| WARN|AppTermTimer: Timeout reached - raise AppTerm event.\n";

class CAppTermTimerTest : public ::testing::Test {
protected:
    synch::CStopEvt event{"Application is shutting down."};
    std::shared_ptr<test_support::manual_clock_t> clock = std::make_shared<test_support::manual_clock_t>();
    test_support::log_capture_t capture;
};

TEST_F(CAppTermTimerTest, SignalsTheEventOnceItsTimeoutHasPassedWithoutReset) {
    CAppTermTimer timer(180, event, clock);
    ASSERT_TRUE(clock->wait_for_waits(1));
    clock->advance(seconds(179));
    ASSERT_TRUE(clock->wait_for_waits(2));
    EXPECT_FALSE(event.IsSignalled());

    clock->advance(seconds(1));
    ASSERT_TRUE(wait_signalled(event, 10000));
    EXPECT_EQ(event.GetMessage(), "Application is shutting down.");
    EXPECT_NE(capture.bodies().find(kTimeoutWarning), std::string::npos) << capture.bodies();
}

TEST_F(CAppTermTimerTest, EachResetStartsAFullPeriodFromThatMoment) {
    CAppTermTimer timer(180, event, clock);
    ASSERT_TRUE(clock->wait_for_waits(1));
    clock->advance(seconds(179));
    ASSERT_TRUE(clock->wait_for_waits(2));
    // "Ping" just before the deadline: the later deadline does not wake the timer, which finds
    // it once its old one has passed and sleeps on.
    timer.Reset();
    clock->advance(seconds(179));
    ASSERT_TRUE(clock->wait_for_waits(3));
    EXPECT_FALSE(event.IsSignalled());

    // A period of its own, once; the next Reset without a value goes back to the default.
    timer.Reset(10);
    timer.Reset();
    clock->advance(seconds(10));
    ASSERT_TRUE(clock->wait_for_waits(4));
    EXPECT_FALSE(event.IsSignalled());
    clock->advance(seconds(170));
    EXPECT_TRUE(wait_signalled(event, 10000));
}

TEST_F(CAppTermTimerTest, AResetToAnEarlierDeadlineWakesTheTimerAtOnce) {
    CAppTermTimer timer(180, event, clock);
    ASSERT_TRUE(clock->wait_for_waits(1));
    // Woken without the clock moving: it sleeps again, now until the nearer deadline.
    timer.Reset(10);
    ASSERT_TRUE(clock->wait_for_waits(2));
    clock->advance(seconds(9));
    ASSERT_TRUE(clock->wait_for_waits(3));
    EXPECT_FALSE(event.IsSignalled());
    clock->advance(seconds(1));
    EXPECT_TRUE(wait_signalled(event, 10000));

    // On the system's own clock as well, where only the wake-up can end the long sleep.
    synch::CStopEvt other("Application is shutting down.");
    CAppTermTimer real(3600, other);
    real.Reset(0);
    EXPECT_TRUE(wait_signalled(other, 10000));
}

TEST_F(CAppTermTimerTest, AnEventSignalledByAnyoneElseEndsTheTimerQuietly) {
    {
        CAppTermTimer timer(180, event, clock);
        ASSERT_TRUE(clock->wait_for_waits(1));
        event.Signal();
    }  // joins the timer thread, which has ended by itself
    EXPECT_EQ(capture.bodies().find("Timeout reached"), std::string::npos) << capture.bodies();
}

TEST_F(CAppTermTimerTest, DestroyingTheTimerStopsItWithoutSignalling) {
    { CAppTermTimer timer(180, event, clock); }
    EXPECT_FALSE(event.IsSignalled());
    EXPECT_EQ(capture.bodies().find("AppTermTimer:"), std::string::npos) << capture.bodies();
}

class CUngracefulTermPerformerTest : public ::testing::Test {
protected:
    synch::CStopEvt event{"Application is shutting down."};
    std::shared_ptr<test_support::manual_clock_t> clock = std::make_shared<test_support::manual_clock_t>();
};

TEST_F(CUngracefulTermPerformerTest, ATeardownThatEndsInTimeDisarmsTheCountdown) {
    {
        CUngracefulTermPerformer guard(30, event, clock);
        event.Signal();
        ASSERT_TRUE(clock->wait_for_waits(1));  // counting down
        clock->advance(seconds(29));
        ASSERT_TRUE(clock->wait_for_waits(2));
    }
    SUCCEED() << "still running after the guard went";
}

TEST_F(CUngracefulTermPerformerTest, AGuardMadeAfterTheSignalCountsDownAtOnce) {
    event.Signal();
    CUngracefulTermPerformer guard(30, event, clock);
    EXPECT_TRUE(clock->wait_for_waits(1));
}

TEST(CUngracefulTermPerformerDeathTest, ATeardownThatBlocksPastTheGracePeriodEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            synch::CStopEvt event("Application is shutting down.");
            CUngracefulTermPerformer guard(1, event);
            event.Signal();
            // A teardown that never finishes.
            for (;;) {
                std::this_thread::sleep_for(seconds(60));
            }
        },
        ::testing::KilledBySignal(SIGABRT), "");
}

}  // namespace
}  // namespace zfsmtl
}  // namespace zfssupport
