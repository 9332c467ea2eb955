// What the connections that never start a session may write into the log: a burst of them logs as
// it goes, then one a second; the others' records are held, and counted when they end without a
// session, in one warning at most once a second.
#include "rpc/unstarted_log.h"

#include <string>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/logging/held_records.h"
#include "CommonLib/logging/log.h"
#include "CommonLib/logging/log_section.h"
#include "tests/support/log_capture.h"

namespace {

using kavorrpc::unstarted_log_t;

// A clock the test moves.
struct manual_clock_t {
    unstarted_log_t::clock_t::time_point now = unstarted_log_t::clock_t::time_point(std::chrono::hours(1));
    unstarted_log_t::now_t reader() {
        return [this] { return now; };
    }
    void advance(int ms) { now += std::chrono::milliseconds(ms); }
};

TEST(UnstartedLog, ABurstLogsAsItGoesThenOneConnectionEachRefill) {
    manual_clock_t clock;
    unstarted_log_t log(clock.reader());
    for (size_t i = 0; i < unstarted_log_t::kBurst; ++i) {
        EXPECT_FALSE(log.admit()) << i;
    }
    EXPECT_TRUE(log.admit());
    EXPECT_TRUE(log.admit());
    clock.advance(unstarted_log_t::kRefillMs / 2);
    EXPECT_TRUE(log.admit());
    clock.advance(unstarted_log_t::kRefillMs / 2);
    EXPECT_FALSE(log.admit());
    EXPECT_TRUE(log.admit());
    // A quiet while fills the burst again, and no more.
    clock.advance(100 * unstarted_log_t::kRefillMs * static_cast<int>(unstarted_log_t::kBurst));
    for (size_t i = 0; i < unstarted_log_t::kBurst; ++i) {
        EXPECT_FALSE(log.admit()) << i;
    }
    EXPECT_TRUE(log.admit());
}

// The connections whose records were held and that ended without a session are counted by how
// they ended, their records dropped; one that started had its records released and is not
// counted. One warning at most once a second gives the counts since the last.
TEST(UnstartedLog, ConnectionsThatEndWithoutASessionAreCountedInOneWarningASecond) {
    manual_clock_t clock;
    unstarted_log_t log(clock.reader());
    for (size_t i = 0; i < unstarted_log_t::kBurst; ++i) {
        log.admit();
    }
    test_support::log_capture_t capture;
    const auto held_line = [&](const std::string& text) {
        const boost::shared_ptr<logging::held_records_t> held = log.admit();
        const logging::hold_records_scope_t scope(held);
        logging::general_section().message(text);
        return held;
    };
    using end_t = unstarted_log_t::end_t;
    log.ended(*held_line("displaced 1"), "remote: a", end_t::kDisplaced);
    log.ended(*held_line("displaced 2"), "remote: b", end_t::kDisplaced);
    log.ended(*held_line("expired"), "remote: c", end_t::kExpired);
    log.ended(*held_line("beyond"), "remote: d", end_t::kBeyondShare);
    log.ended(*held_line("reserve"), "remote: e", end_t::kReserve);
    const auto started = held_line("started");
    started->release();
    log.ended(*started, "remote: f", end_t::kOther);
    log.ended(*held_line("refused"), "remote: g", end_t::kOther);
    log.report();
    log.ended(*held_line("displaced 3"), "remote: h", end_t::kDisplaced);
    log.report();  // within the second: nothing yet
    clock.advance(unstarted_log_t::kReportMs);
    log.report();
    log.report();  // nothing more to say
    EXPECT_EQ(
        capture.bodies(),
        "         | started\n"
        "net      | WARN|The lines of 6 connections that ended before their session started are left out "
        "of the log: 2 were closed to make room, 1 did not start within the time-out, 1 were beyond "
        "their address's share, 1 met the descriptor reserve, 1 ended otherwise (their peer went, or "
        "their set-up failed); the last from 'remote: g'.\n"
        "net      | WARN|The lines of 1 connections that ended before their session started are left out "
        "of the log: 1 were closed to make room, 0 did not start within the time-out, 0 were beyond "
        "their address's share, 0 met the descriptor reserve, 0 ended otherwise (their peer went, or "
        "their set-up failed); the last from 'remote: h'.\n");
}

}  // namespace
