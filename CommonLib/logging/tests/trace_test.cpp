/*
 * Checks scoped traces from two sides: the text they write to a log held in memory, and the
 * entries they put on the state of a registered thread. Most tests open their traces in an inner
 * block, so the destructors have run before lines() is compared with the expected text. The
 * indentation stored for the log is checked as well, since a trace has to give back what it added.
 * The last test needs the process-wide registry and a worker thread that registers itself.
 */
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/logging/log.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/thread_state_guard.h"
#include "CommonLib/logging/thread_states_collection.h"
#include "CommonLib/logging/trace.h"
#include "tests/support/log_capture.h"

namespace {

// A log of its own in layout 1, where verbose lines show "(6)" and info lines "(3)", so the
// level of each trace line can be read off. The time stamp and thread id are cut away.
class TraceTest : public ::testing::Test {
protected:
    TraceTest() { log_->set_line_format_mode(1); }

    // Each line is cut just past its first "> ", so a later "> " in a message would stay. Every
    // captured line has to end in a newline: a failed find gives npos, npos + 1 is 0, and start
    // would go back to the beginning.
    std::string lines() const {
        std::string result;
        const std::string text = receiver_->text();
        size_t start = 0;
        while (start < text.size()) {
            const size_t end = text.find('\n', start) + 1;
            const std::string line = text.substr(start, end - start);
            result += line.substr(line.find("> ") + 2);
            start = end;
        }
        return result;
    }

    // The order of these three members matters: log_ is built from receiver_ and section_ from
    // log_, and members are initialised in the order of declaration.
    boost::shared_ptr<test_support::memory_log_file_t> receiver_ =
        boost::make_shared<test_support::memory_log_file_t>();
    boost::shared_ptr<logging::log_t> log_ = boost::make_shared<logging::log_t>(receiver_);
    logging::log_section_t section_{"x", log_};
};

}  // namespace

TEST_F(TraceTest, SuccessfulScopeWritesStartInnerAndOkLines) {
    {
        logging::trace_t trace(section_, "Mount pool/a.");
        section_.message("Mounting");
        trace.ok();
        // A repeated ok() must add nothing; the expected text holds a single ok line.
        trace.ok();
    }
    EXPECT_EQ(lines(),
              "   Info (6)    Mount pool/a.\n"
              "   Info (3)      Mounting\n"
              "   Info (6)    Mount pool/a. ok.\n");
    // Back at 0, so the trace has taken away the level that put "Mounting" two blanks further in.
    EXPECT_EQ(logging::get_indentation(log_->indent_storage()), 0);
}

TEST_F(TraceTest, ThrowingScopeWritesFailedAtInfoLevel) {
    try {
        logging::trace_t trace(section_, "Mount pool/a.");
        section_.warning("Retrying");
        // Unwinding destroys the trace before the handler is entered. No ending was called, so the
        // destructor writes the failure line, and at info level, where it shows even if verbose
        // lines are filtered out.
        throw std::runtime_error("busy");
    } catch (const std::runtime_error&) {
    }
    // The warning stands at four blanks although a trace is open, while the info line in the test
    // above moved to six: warnings do not follow the indentation.
    EXPECT_EQ(lines(),
              "   Info (6)    Mount pool/a.\n"
              "Warning (3)    Retrying\n"
              "   Info (3)    Mount pool/a. Failed.\n");
}

TEST_F(TraceTest, EndingsAfterTheFirstDoNothing) {
    {
        logging::trace_t closed(section_, "closed");
        // close() ends the trace without a line, and the failed() after it finds the trace already
        // ended.
        closed.close();
        closed.failed();
    }
    {
        logging::trace_t custom(section_, "custom");
        // The given text replaces the usual "custom ok." line and keeps the verbose level.
        custom.ok_with("custom done");
    }
    {
        logging::trace_t failed(section_, "failed");
        failed.failed();
        failed.ok();
    }
    EXPECT_EQ(lines(),
              "   Info (6)    closed\n"
              "   Info (6)    custom\n"
              "   Info (6)    custom done\n"
              "   Info (6)    failed\n"
              "   Info (3)    failed Failed.\n");
    EXPECT_EQ(logging::get_indentation(log_->indent_storage()), 0);
}

TEST_F(TraceTest, NestedAndQuietTracesIndentTwoBlanksPerLevel) {
    {
        logging::trace_t outer(section_, "outer");
        {
            // A quiet trace writes no line, not even a failure when it is destroyed without an
            // ending as here, but it still counts as a level: "outer" has four blanks, "inner"
            // eight.
            logging::trace_t quiet(true, section_, "quiet");
            logging::trace_t inner(section_, "inner");
            section_.verbose("deep");
            // Errors stay at four blanks like warnings, while the verbose line before it stands at
            // ten, under three open traces.
            section_.error("flat");
            inner.ok();
        }
        outer.ok();
    }
    EXPECT_EQ(lines(),
              "   Info (6)    outer\n"
              "   Info (6)        inner\n"
              "   Info (6)          deep\n"
              "  Error (3)    flat\n"
              "   Info (6)        inner ok.\n"
              "   Info (6)    outer ok.\n");
    EXPECT_EQ(logging::get_indentation(log_->indent_storage()), 0);
}

TEST_F(TraceTest, FailureOnlyTraceWritesOnlyItsFailure) {
    {
        logging::trace_fail_t silent(section_, "silent");
        silent.ok();
    }
    {
        // The indent is what moves "inside" to six blanks; the failure-only trace adds no level of
        // its own. It is destroyed before the indent, so its failure line is still written at six.
        logging::log_indent_t indent(log_);
        logging::trace_fail_t unfinished(section_, "unfinished");
        section_.message("inside");
    }
    {
        logging::trace_fail_t custom(section_, "custom");
        // Unlike ok(), ok_with() does write a line here, and the failed() that follows is ignored.
        custom.ok_with("custom done");
        custom.failed();
    }
    {
        // With true as the first argument the start line is left out, but the failure is still
        // reported.
        const boost::shared_ptr<logging::i_trace_t> made = logging::make_trace(true, section_, "made");
        made->failed();
    }
    EXPECT_EQ(lines(),
              "   Info (3)      inside\n"
              "   Info (3)      unfinished Failed.\n"
              "   Info (6)    custom done\n"
              "   Info (3)    made Failed.\n");
}

TEST_F(TraceTest, TracesRecordTheirOperationsOnRegisteredThreadsOnly) {
    // The rest relies on the main thread being unknown to the registry.
    EXPECT_FALSE(monitoring::CThreadStatesCollection::Instance()->GetCurrentThreadState());
    logging::trace_t on_main(section_, "main");  // pushes nothing, works the same

    // Filled by the worker alone and read after join(), so it needs no lock.
    std::vector<std::vector<std::string>> seen;
    std::thread([&] {
        monitoring::CThreadStateGuard guard("worker", 1);
        const auto stack = [&] {
            std::vector<std::string> names;
            for (const auto& entry : guard.GetState()->GetFunctions()) {
                names.push_back(entry.name);
            }
            seen.push_back(names);
        };
        {
            logging::trace_t outer(section_, "outer");
            // Quiet and failure-only traces record an entry too, even though they write no start
            // line.
            logging::trace_t quiet(true, section_, "quiet");
            logging::trace_fail_t fail_only(section_, "fail only");
            stack();
            fail_only.ok();
            outer.ok();
            stack();  // ended traces keep their entries until they are destroyed
        }
        stack();
        logging::trace_fail_t two_step(section_);
        // A second set_text() replaces the entry of the first instead of adding one, so the stack
        // ends as just "second".
        two_step.set_text("first");
        two_step.set_text("second");
        stack();
        two_step.close();
    }).join();

    // ASSERT and not EXPECT, because the indexing below would run past the end of a shorter
    // vector.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], (std::vector<std::string>{"outer", "quiet", "fail only"}));
    EXPECT_EQ(seen[1], (std::vector<std::string>{"outer", "quiet", "fail only"}));
    EXPECT_TRUE(seen[2].empty());
    EXPECT_EQ(seen[3], (std::vector<std::string>{"second"}));
    on_main.close();
}
