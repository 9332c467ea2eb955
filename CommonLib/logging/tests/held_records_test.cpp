// Records held back while a piece of work has not shown whether they are worth their place in the
// log: written whole and in order once released, dropped when discarded, bounded meanwhile.
#include "CommonLib/logging/held_records.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/logging/log.h"
#include "CommonLib/logging/log_section.h"
#include "tests/support/log_capture.h"

namespace {

using test_support::line_bodies;
using test_support::memory_log_file_t;

// A log of its own over a memory receiver, and a section on it.
struct holding_log_t {
    boost::shared_ptr<memory_log_file_t> receiver = boost::make_shared<memory_log_file_t>();
    boost::shared_ptr<logging::log_t> log = boost::make_shared<logging::log_t>(receiver);
    logging::log_section_t section{"net", log};
};

TEST(HeldRecords, AreWrittenWholeAndInOrderOnceReleasedAndDroppedWhenDiscarded) {
    struct case_t {
        const char* name;
        bool release;
        const char* written;  // the bodies, after the line written outside the scope
    };
    const case_t cases[] = {
        {"released", true,
         "net      | outside\nnet      | first\nnet      | WARN|second\nnet      | >>  |of two\n"
         "net      | after\n"},
        {"discarded", false, "net      | outside\nnet      | after\n"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        holding_log_t log;
        const auto held = boost::make_shared<logging::held_records_t>(log.log);
        {
            const logging::hold_records_scope_t scope(held);
            log.section.message("first");
            log.section.warning("second\nof two");
        }
        log.section.message("outside");
        EXPECT_EQ(line_bodies(log.receiver->text()), "net      | outside\n");
        EXPECT_TRUE(held->is_holding());
        EXPECT_EQ(held->records(), 2u);
        if (c.release) {
            held->release();
        } else {
            held->discard();
        }
        EXPECT_FALSE(held->is_holding());
        // From then on its scope holds nothing.
        {
            const logging::hold_records_scope_t scope(held);
            log.section.message("after");
        }
        EXPECT_EQ(line_bodies(log.receiver->text()), c.written);
    }
}

// Only the records of its own log, of the threads inside a scope of it, the innermost scope
// holding; past its bound a record is left out and counted.
TEST(HeldRecords, HoldOnlyTheirLogsRecordsOfTheirScopesThreadsUpToTheirBound) {
    holding_log_t log;
    holding_log_t other;
    const auto outer = boost::make_shared<logging::held_records_t>(log.log);
    const auto inner = boost::make_shared<logging::held_records_t>(log.log);
    {
        const logging::hold_records_scope_t scope(outer);
        other.section.message("another log");
        std::thread([&] { log.section.message("another thread"); }).join();
        {
            const logging::hold_records_scope_t nested(inner);
            log.section.message("inner");
        }
        log.section.message("outer");
        const logging::hold_records_scope_t none{boost::shared_ptr<logging::held_records_t>()};
        log.section.message("outer too");
    }
    EXPECT_EQ(line_bodies(other.receiver->text()), "net      | another log\n");
    EXPECT_EQ(line_bodies(log.receiver->text()), "net      | another thread\n");
    EXPECT_EQ(inner->records(), 1u);
    EXPECT_EQ(outer->records(), 2u);

    const auto bounded = boost::make_shared<logging::held_records_t>(log.log);
    {
        const logging::hold_records_scope_t scope(bounded);
        for (int i = 0; i < 200; ++i) {
            log.section.message(std::string(1000, 'x'));
        }
    }
    EXPECT_LT(bounded->records(), 200u);
    EXPECT_EQ(bounded->records() + bounded->left_out(), 200u);
    const size_t before = log.receiver->text().size();
    bounded->release();
    EXPECT_LE(log.receiver->text().size() - before, logging::held_records_t::kMaxHeldBytes);
}

// A release from one thread while another writes inside the scope: every record is written once,
// the held ones together. The records fit within the bound of what is held (about 60 bytes each
// with their prefix), so none is left out however far the writer has run before the release.
TEST(HeldRecords, AReleaseBesideAWriterLosesNoRecordAndKeepsTheHeldOnesTogether) {
    holding_log_t log;
    const auto held = boost::make_shared<logging::held_records_t>(log.log);
    constexpr int kRecords = 800;
    std::thread writer([&] {
        const logging::hold_records_scope_t scope(held);
        for (int i = 0; i < kRecords; ++i) {
            log.section.message("r" + std::to_string(i));
        }
    });
    while (held->records() < 10) {
        std::this_thread::yield();
    }
    held->release();
    writer.join();
    EXPECT_EQ(held->left_out(), 0u);
    const std::string bodies = line_bodies(log.receiver->text());
    size_t at = 0;
    for (int i = 0; i < kRecords; ++i) {
        const std::string line = "net      | r" + std::to_string(i) + "\n";
        ASSERT_EQ(bodies.compare(at, line.size(), line), 0) << i;
        at += line.size();
    }
    EXPECT_EQ(at, bodies.size());
}

}  // namespace
