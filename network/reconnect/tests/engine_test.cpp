/*
 * Tests how reconnect_engine_t takes a channel through one break, from the reported error to
 * recovery or a final end. A test queues attempts on a fake reconnector, opens an episode with
 * handle_error() or force_close(), then calls reconnect() for the sending stage, while
 * wait_reconnected() gives the receiver's view of the same episode. Both return 2 for a recovered
 * channel, 1 for a forced close and 0 for a failed one; reconnect() also returns 0 when no episode
 * is open. Time comes from a manual clock whose recorded sleeps the tests compare.
 */
#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include "CommonLib/errors/runtime_exc.h"
#include "network/network_reconnect_ctx.h"
#include "network/reconnect/channel_exceptions.h"
#include "network/reconnect/data_queue.h"
#include "network/reconnect/reconnect_engine.h"
#include "network/reconnect/tests/channel_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using namespace alglib::reconnect;
using test_support::what_of;

// Counts the breaks and repairs the engine makes.
class counting_breakable_t : public breakable_obj_t {
public:
    void break_with(const std::exception& error) override {
        ++breaks;
        // The text is copied because the reference is good only for the length of the call.
        last_error = error.what();
    }
    void repair() override { ++repairs; }
    // Atomic because one test reports errors from two threads at once.
    std::atomic<int> breaks{0};
    std::atomic<int> repairs{0};
    std::string last_error;
};

// Counts the lines of `text` that hold `line`.
size_t count_lines(const std::string& text, const std::string& line) {
    size_t count = 0;
    // The search moves on by one character, not by the length of the match, so overlapping
    // occurrences count too: "aa" in "aaa" gives 2.
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
        ++count;
    }
    return count;
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { make_engine(5000, 1800000); }

    // Rebuilds the engine and its partners around the current clock_, reconnector_, first_, port_
    // and breakable_. A test that swaps the clock or the reconnector must call this afterwards, or
    // the engine goes on using the old one. first_ and breakable_ are not replaced here, so the
    // counts of breaks and repairs run on across calls.
    void make_engine(uint64_t interval_ms, uint64_t overall_ms) {
        auto options = boost::make_shared<io::CNetworkReconnectOptions>();
        options->Enable(interval_ms, overall_ms);
        context_ = boost::make_shared<io::CNetworkReconnectCtx>(
            options, boost::make_shared<io::CNetworkReconnectGlobalState>());
        holder_ = boost::make_shared<io_dev_holder_t>(first_, port_);
        auto breaker = boost::make_shared<protocol_breaker_t>(holder_);
        breaker->add_breakable(breakable_);
        auto allocator = create_packet_mem_allocator("");
        history_ = boost::make_shared<traffic_history_t>();
        auto confirmations = boost::make_shared<confirmation_sender_t>(
            allocator, boost::make_shared<data_send_queue_t>(port_, 3));
        engine_ = boost::make_shared<reconnect_engine_t>(
            context_, holder_, breaker, reconnector_,
            boost::make_shared<post_reconnect_handshake_t>(confirmations, history_), clock_);
    }
    // An attempt that takes `ms` on the clock and then fails, recoverably or not.
    test_support::fake_reconnector_t::attempt_t failing_after(uint64_t ms, bool recoverable = true) {
        // clock_ is looked up through `this` when the attempt runs, so it has to be the clock the
        // engine was built with. The return type is spelled out because a body that only throws
        // would otherwise deduce void.
        return [this, ms, recoverable]() -> boost::shared_ptr<io::io_dev_t> {
            clock_->advance(ms);
            if (recoverable) {
                throw test_support::recoverable_error("Attempt failed.");
            }
            throw exc::runtime_exc_t("Attempt refused.");
        };
    }
    // The error the failed episode holds.
    std::string outcome() {
        // begin() throws the error a failed episode holds, and what_of() turns it into text: the
        // cause first, then the "--tr:" traces added to it.
        return what_of([&] { engine_->state()->begin(); });
    }

    boost::shared_ptr<test_support::manual_clock_t> clock_ =
        boost::make_shared<test_support::manual_clock_t>();
    boost::shared_ptr<channel_port_t> port_ = boost::make_shared<channel_port_t>();
    boost::shared_ptr<test_support::recording_dev_t> first_ =
        boost::make_shared<test_support::recording_dev_t>();
    boost::shared_ptr<counting_breakable_t> breakable_ = boost::make_shared<counting_breakable_t>();
    boost::shared_ptr<test_support::fake_reconnector_t> reconnector_ =
        boost::make_shared<test_support::fake_reconnector_t>();
    boost::shared_ptr<io::CNetworkReconnectCtx> context_;
    boost::shared_ptr<io_dev_holder_t> holder_;
    boost::shared_ptr<traffic_history_t> history_;
    boost::shared_ptr<reconnect_engine_t> engine_;
};

// The engine waits for what the attempt left of the interval, in slices of at most one second:
// 5000 - 200 = 4800 ms makes four sleeps of 1000 and one of 800. An attempt of 5500 ms leaves
// nothing to wait for and is 500 ms over, which is not logged; 6500 ms is 1500 over, which is.
TEST_F(EngineTest, WaitsOutTheRestOfTheIntervalAndWarnsOnlyWhenAnAttemptOverranItBySecond) {
    const struct {
        uint64_t attempt_ms;
        std::vector<uint32_t> sleeps;
        bool warning;
    } cases[] = {
        {200, {1000, 1000, 1000, 1000, 800}, false},
        {5500, {}, false},
        {6500, {}, true},
    };
    for (const auto& c : cases) {
        test_support::log_capture_t capture;
        // Both fakes are replaced before make_engine(), so the attempts and sleeps of one case do
        // not count in the next.
        reconnector_ = boost::make_shared<test_support::fake_reconnector_t>();
        clock_ = boost::make_shared<test_support::manual_clock_t>();
        make_engine(5000, 1800000);
        reconnector_->add_attempt(failing_after(c.attempt_ms));
        // An unrecoverable failure ends the episode at once, so the recorded sleeps are just those
        // between the two attempts.
        reconnector_->add_attempt(failing_after(0, false));
        engine_->handle_error(test_support::recoverable_error("Connection reset by peer."));
        EXPECT_EQ(engine_->reconnect(), 0) << c.attempt_ms;
        EXPECT_EQ(reconnector_->reconnects(), 2) << c.attempt_ms;
        EXPECT_EQ(clock_->sleeps(), c.sleeps) << c.attempt_ms;
        EXPECT_EQ(
            count_lines(capture.text(),
                        "Current reconnection attempt took more time than specified reconnect interval."),
            c.warning ? 1u : 0u)
            << c.attempt_ms;
        EXPECT_EQ(outcome(),
                  "Attempt refused.\n--tr:Failed to reset IO device.\n--tr:Unable to reconnect IO device.");
    }
}

TEST_F(EngineTest, GivesUpOnceTheOverallTimeoutHasPassed) {
    // Attempts start 5000 ms apart, at 0, 5000 and 10000 ms. The third ends at 10001, past the
    // limit of 10000, so no fourth follows. Five are queued so that the count of three comes from
    // the time-out and not from an empty queue.
    make_engine(5000, 10000);
    for (int i = 0; i < 5; ++i) {
        reconnector_->add_attempt(failing_after(1));
    }
    engine_->handle_error(test_support::recoverable_error("Connection reset by peer."));
    EXPECT_EQ(engine_->reconnect(), 0);
    EXPECT_EQ(reconnector_->reconnects(), 3);
    EXPECT_EQ(outcome(),
              "Attempt failed.\n--tr:Failed to reset IO device. All attempts has failed.\n--tr:Unable to "
              "reconnect IO "
              "device.");
    // The episode has already ended, so the receiver gets its result without another thread to
    // wake it.
    EXPECT_EQ(engine_->wait_reconnected(), 0);
}

TEST_F(EngineTest, BothStagesFailingAtOnceMakeOneEpisode) {
    test_support::log_capture_t capture;
    std::atomic<int> ready{0};
    auto report = [&] {
        ++ready;
        // Spins until both threads are here, so that the two handle_error() calls come as close
        // together as they can. Each thread has its own copy of the lambda, but both refer to the
        // one `ready`.
        while (ready < 2) {
        }
        engine_->handle_error(exc::runtime_exc_t("Unexpected packet type: [9]."));
    };
    std::thread receiver(report);
    std::thread sender(report);
    receiver.join();
    sender.join();
    // Whichever thread comes second must find the episode open and join it, with no second break
    // and no second log line.
    EXPECT_EQ(breakable_->breaks, 1);
    EXPECT_TRUE(first_->closed());
    EXPECT_EQ(count_lines(capture.text(), "Unrecoverable protocol error."), 1u);
}

TEST_F(EngineTest, ARecoveredEpisodeReleasesTheReceiverAndALaterFailureOpensANewOne) {
    // Scripts the full answer of a peer that can go on and has received nothing yet, hence serial
    // 0.
    auto second = boost::make_shared<test_support::recording_dev_t>(test_support::handshake_answer(0));
    reconnector_->add_device(second);
    engine_->handle_error(test_support::recoverable_error("Connection reset by peer."));
    EXPECT_TRUE(first_->closed());
    EXPECT_EQ(breakable_->breaks, 1);
    // Needs a thread of its own: the call returns when the episode ends, and the reconnect() that
    // ends it runs further down on this one.
    auto receiver = std::async(std::launch::async, [&] { return engine_->wait_reconnected(); });

    test_support::log_capture_t capture;
    EXPECT_EQ(engine_->reconnect(), 2);
    EXPECT_EQ(receiver.get(), 2);
    EXPECT_EQ(holder_->get_device(), second);
    EXPECT_EQ(breakable_->repairs, 1);
    EXPECT_NE(capture.text().find("Reconnectable channel was recovered."), std::string::npos);
    EXPECT_EQ(second->output(), test_support::handshake_answer(0));

    EXPECT_EQ(engine_->reconnect(), 0) << "no episode is open";
    // The new episode acts on the device the holder has now, so this time it is `second` that gets
    // closed.
    engine_->handle_error(test_support::recoverable_error("Broken pipe."));
    EXPECT_EQ(breakable_->breaks, 2);
    EXPECT_TRUE(second->closed());
    EXPECT_TRUE(engine_->state()->is_reconnecting());
}

TEST_F(EngineTest, HandshakeOutcomesEndTheEpisodeAfterOneConnection) {
    const struct {
        const char* name;
        // The status is two little-endian 32-bit words: the first is 1 when that side can go on,
        // the second is 1 when it closes by force. So 0, 0 is an unrecoverable peer, and 1, 1 is a
        // forced close by a peer that could have gone on.
        std::string peer_status;
        int sender, receiver;
    } cases[] = {
        {"the peer cannot go on", test_support::le_bytes(0, 4) + test_support::le_bytes(0, 4), 0, 0},
        {"the peer closed by force", test_support::le_bytes(1, 4) + test_support::le_bytes(1, 4), 1, 1},
    };
    for (const auto& c : cases) {
        reconnector_ = boost::make_shared<test_support::fake_reconnector_t>();
        make_engine(5000, 1800000);
        reconnector_->add_device(boost::make_shared<test_support::recording_dev_t>(
            c.peer_status + test_support::le_bytes(0xFFFFFFFF, 4)));
        // This device would lead to a recovery. It stays unused, which the count of one connection
        // below shows: the engine does not dial again once the handshake has given its verdict.
        reconnector_->add_device(
            boost::make_shared<test_support::recording_dev_t>(test_support::handshake_answer(0)));
        engine_->handle_error(test_support::recoverable_error("Connection reset by peer."));
        EXPECT_EQ(engine_->reconnect(), c.sender) << c.name;
        EXPECT_EQ(engine_->wait_reconnected(), c.receiver) << c.name;
        EXPECT_EQ(reconnector_->reconnects(), 1) << c.name;
    }
}

TEST_F(EngineTest, ForceCloseBreaksTheChannelAndTellsThePeerInTheHandshake) {
    auto peer = boost::make_shared<test_support::recording_dev_t>(test_support::handshake_answer(0));
    reconnector_->add_device(peer);
    // No handle_error() comes first: force_close() opens the episode itself, and reconnect() still
    // dials once so that the peer learns of it.
    engine_->force_close();
    EXPECT_EQ(breakable_->last_error, "Connection was forcibly closed.");
    EXPECT_EQ(engine_->reconnect(), 1);
    // The status words sent are 0 (cannot go on) and 1 (forced). The peer's answer was willing, so
    // the result of 1 comes from this side's own flag.
    EXPECT_EQ(peer->output().substr(0, 8), test_support::le_bytes(0, 4) + test_support::le_bytes(1, 4));
    EXPECT_EQ(engine_->wait_reconnected(), 1);
}

TEST_F(EngineTest, AStopOrAForceCloseDuringTheWaitBetweenAttemptsEndsItAsAForcedClose) {
    const struct {
        const char* name;
        bool force_close;
    } cases[] = {
        {"reconnect stop event", false},
        // The peer cannot be told; the channel must not go on dialling it until the overall time-out.
        {"force close", true},
    };
    for (const auto& c : cases) {
        reconnector_ = boost::make_shared<test_support::fake_reconnector_t>();
        clock_ = boost::make_shared<test_support::manual_clock_t>();
        make_engine(5000, 1800000);
        // The attempt takes no time, so the full wait would be five sleeps of 1000 ms.
        reconnector_->add_attempt(failing_after(0));
        clock_->on_sleep([&](size_t sleeps) {
            // Strikes in the second of the five slices. The engine has to notice it between
            // slices, so the last three sleeps and the next attempt must not happen.
            if (sleeps == 2) {
                if (c.force_close) {
                    engine_->force_close();
                } else {
                    context_->GetStopEvent()->Signal();
                }
            }
        });
        engine_->handle_error(test_support::recoverable_error("Connection reset by peer."));
        EXPECT_EQ(engine_->reconnect(), 1) << c.name;
        EXPECT_EQ(clock_->sleeps(), (std::vector<uint32_t>{1000, 1000})) << c.name;
        EXPECT_EQ(reconnector_->reconnects(), 1) << c.name;
        EXPECT_EQ(engine_->wait_reconnected(), 1) << c.name;
    }
}

}  // namespace
