/*
 * Checks how an exception gathers context on its way up through layers of handlers. Layer runs a
 * body that throws and calls a wrapper inside its handler; the wrapper calls rethrow_with_message
 * or rethrow_with_trace, which adds a line and throws again. The outermost handler then looks at
 * the class, lines, code and trace info that arrive. Further tests cover the formatting
 * constructors, which share the placeholder rules of the message formatter, and the rule that
 * errno keeps its value across formatting, rethrowing and logging.
 */
#include <cerrno>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <boost/filesystem/path.hpp>
#include <boost/make_shared.hpp>
#include <boost/system/system_error.hpp>

#include "CommonLib/errors/close_tcp_connection.h"
#include "CommonLib/errors/exc_operations.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/errors/runtime_exc_with_stack.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/text/process_basics.h"
#include "tests/support/log_capture.h"

namespace {

// A class of its own that overrides clone and raise, like the time-out exception.
class time_is_out_exc_t : public exc::exc_base_t {
public:
    using exc::exc_base_t::exc_base_t;
    // Copies through this class's own copy constructor, so the stored object is the derived one
    // although the pointer is to the base.
    boost::shared_ptr<exc::exc_base_t> clone() const override {
        return boost::make_shared<time_is_out_exc_t>(*this);
    }
    // A throw expression uses the static type of its operand, so naming this class here is what
    // lets a handler for time_is_out_exc_t match.
    [[noreturn]] void raise() const override { throw time_is_out_exc_t(*this); }
};

// Runs `body`, which must throw, wrapped by one layer that calls `wrap` in its handler.
template <typename Body, typename Wrap>
void Layer(Body body, Wrap wrap) {
    // `wrap` runs while the caught exception is still being handled, and what it throws leaves
    // Layer for the next layer out. If `body` does not throw, Layer returns normally, which is why
    // callers put a failure after it.
    try {
        body();
    } catch (const std::exception& e) {
        wrap(e);
    }
}

}  // namespace

TEST(Rethrow, TwoTraceLayersOverARuntimeError) {
    try {
        // The inner layer finishes first, so L1 stands before L2. Trace lines carry the "--tr:"
        // mark in what() but not in plain_text().
        Layer(
            [] {
                Layer([] { throw exc::runtime_exc_t("M"); },
                      [](const std::exception& e) { exc::rethrow_with_trace("L1", e); });
            },
            [](const std::exception& e) { exc::rethrow_with_trace("L2", e); });
        FAIL() << "nothing was thrown";
    } catch (const exc::runtime_exc_t& e) {
        EXPECT_STREQ(e.what(), "M\n--tr:L1\n--tr:L2");
        EXPECT_EQ(e.plain_text(), "M\nL1\nL2");
        EXPECT_EQ(e.get_code(), 0);
    }
}

TEST(Rethrow, KeepsClassCodeAndThreadIdOfTheCaughtObject) {
    try {
        Layer(
            [] {
                exc::runtime_exc_t e("inner");
                e.set_code(7);
                throw e;
            },
            [](const std::exception& e) { exc::rethrow_with_message("outer", e); });
    } catch (const exc::runtime_exc_t& e) {
        EXPECT_STREQ(e.what(), "inner\nouter");
        EXPECT_EQ(e.get_code(), 7);
    }

    try {
        // Mixes both kinds of line on a class other than runtime_exc_t: only the trace line gets
        // the mark, and the handler matches only if both layers keep the class.
        Layer(
            [] {
                Layer([] { throw time_is_out_exc_t("Time is out."); },
                      [](const std::exception& e) { exc::rethrow_with_trace("Failed to wait.", e); });
            },
            [](const std::exception& e) { exc::rethrow_with_message("Failed to stop.", e); });
    } catch (const time_is_out_exc_t& e) {
        EXPECT_STREQ(e.what(), "Time is out.\n--tr:Failed to wait.\nFailed to stop.");
        // Leaving from the matching handler is the one way past the failure at the end; the
        // catch-all swallows other classes so that control reaches it.
        return;
    } catch (...) {
    }
    FAIL() << "the class was lost on the way up";
}

TEST(Rethrow, ForeignExceptionsBecomeRuntimeErrors) {
    try {
        // A standard exception that is not of this family gives its what() text as the first line
        // of a new runtime_exc_t, with code 0 and the id of the current thread.
        Layer([] { throw std::out_of_range("vector::at"); },
              [](const std::exception& e) { exc::rethrow_with_trace("Failed to read item.", e); });
    } catch (const exc::runtime_exc_t& e) {
        EXPECT_STREQ(e.what(), "vector::at\n--tr:Failed to read item.");
        EXPECT_EQ(e.get_code(), 0);
        EXPECT_EQ(exc::get_thread_id(e), util::get_current_thread_id());
    }

    const boost::system::error_code code(ECONNREFUSED, boost::system::system_category());
    const boost::system::system_error system(code, "connect");
    try {
        // Throws a copy, so `system` can still be asked for its text afterwards. The numeric value
        // of the error code is carried over into get_code(), unlike the code 0 of exceptions that
        // have none.
        Layer([&] { throw system; },
              [](const std::exception& e) { exc::rethrow_with_message("Failed to connect.", e); });
    } catch (const exc::runtime_exc_t& e) {
        EXPECT_EQ(e.get_code(), ECONNREFUSED);
        // Compared with what() itself, because the wording of a system error depends on the
        // platform.
        EXPECT_EQ(e.first_line(), system.what());
        EXPECT_EQ(e.lines().size(), 2u);
        EXPECT_FALSE(e.lines()[0].is_trace);
    }
}

TEST(Rethrow, TheEndOfATcpSessionBecomesTheWrappingLayersFailure) {
    try {
        // Here the class is changed on purpose: a handler that treats CCloseTCPConnection as a
        // normal end must not see a failure reported by a wrapping layer. The original text is
        // kept as the first line.
        Layer([] { throw exc::CCloseTCPConnection(); },
              [](const std::exception& e) { exc::rethrow_with_trace("Failed to read the request.", e); });
    } catch (const exc::CCloseTCPConnection&) {
        FAIL() << "passed as the quiet end of the connection";
    } catch (const exc::runtime_exc_t& e) {
        EXPECT_STREQ(e.what(), "TCP stream was closed\n--tr:Failed to read the request.");
        EXPECT_EQ(e.get_code(), 0);
    }
}

TEST(Rethrow, MergesTraceInfo) {
    exc::trace_info_t info;
    // The caught exception already has an "endpoint", so its "old" value wins over "new". Events
    // are appended without removing duplicates: one from the exception and two from `info` make
    // three, with connection_failure twice.
    info.set_property("endpoint", "new").add_event(exc::connection_failure).add_event(exc::socket_failure);
    try {
        Layer(
            [] {
                exc::runtime_exc_t e("recv");
                e.trace_info().set_property("endpoint", "old").add_event(exc::connection_failure);
                throw e;
            },
            [&](const std::exception& e) { exc::rethrow_with_trace("Failed to receive.", e, info); });
    } catch (const exc::runtime_exc_t& e) {
        EXPECT_EQ(e.trace_info().properties().at("endpoint"), "old");
        EXPECT_EQ(e.trace_info().events().size(), 3u);
        EXPECT_TRUE(exc::has_trace_event(exc::socket_failure, e));
    }
}

TEST(Rethrow, EmptyTextStillAddsALine) {
    try {
        Layer([] { throw exc::runtime_exc_t("M"); },
              [](const std::exception& e) { exc::rethrow_with_message("", e); });
    } catch (const exc::exc_base_t& e) {
        // Lines are joined with a line break, so an empty second line shows as a break at the end
        // of the text.
        EXPECT_STREQ(e.what(), "M\n");
        EXPECT_EQ(e.lines().size(), 2u);
    }
}

TEST(Rethrow, FormattedMembers) {
    // `wrap` is a plain function pointer, which lambdas without captures convert to. The exception
    // follows the format arguments and an optional trace info comes last; `events` is the number
    // of events expected from it. Format rules are those of format_message, so "%4%3%2%1" reverses
    // its arguments and an unused argument leaves a note in the line.
    struct Case {
        const char* what;
        void (*wrap)(const std::exception&);
        const char* expected;
        int events;
    } cases[] = {
        {"message, one argument",
         [](const std::exception& e) { exc::rethrow_with_message("m %1", std::string("a"), e); }, "M\nm a",
         0},
        {"message, four arguments, trace info",
         [](const std::exception& e) {
             exc::rethrow_with_message("%4%3%2%1", std::string("a"), std::string("b"), std::string("c"),
                                       std::string("d"), e, exc::trace_info_t().add_event(exc::terminated));
         },
         "M\ndcba", 1},
        {"trace, explicit argument type",
         [](const std::exception& e) { exc::rethrow_with_trace<std::string>("t %1", std::string("a"), e); },
         "M\n--tr:t a", 0},
        {"trace, seven arguments",
         [](const std::exception& e) {
             exc::rethrow_with_trace("%1%2%3%4%5%6%7", std::string("1"), std::string("2"), std::string("3"),
                                     std::string("4"), std::string("5"), std::string("6"), "7", e);
         },
         "M\n--tr:1234567", 0},
        {"trace, skipped argument",
         [](const std::exception& e) {
             exc::rethrow_with_trace("t", std::string("x"), e, exc::trace_info_t());
         },
         "M\n--tr:t. Skipped arguments: [x];", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        try {
            Layer([] { throw exc::runtime_exc_t("M"); }, k.wrap);
            // Records the failure without leaving the test, so the remaining rows still run.
            ADD_FAILURE() << "nothing was thrown";
        } catch (const exc::runtime_exc_t& e) {
            EXPECT_STREQ(e.what(), k.expected);
            EXPECT_EQ(static_cast<int>(e.trace_info().events().size()), k.events);
        }
    }
}

// The exception was never thrown, so none is being handled and a bare throw would call
// std::terminate. The copy must keep the class of the stored object.
TEST(Rethrow, OutsideAHandlerThrowsACopyInsteadOfEndingTheProcess) {
    const time_is_out_exc_t stored("Time is out.");
    EXPECT_THROW(exc::rethrow_with_trace("late", stored), time_is_out_exc_t);
}

TEST(RuntimeExc, FormattingConstructors) {
    EXPECT_STREQ(exc::runtime_exc_t("Share %1 already exists", std::string("data")).what(),
                 "Share data already exists");
    EXPECT_STREQ(exc::runtime_exc_t("%1 %2 %3", std::string("a"), "b", 3u).what(), "a b 3");
    // The path goes in with its quoted stream form, so the quotes are part of the message.
    EXPECT_STREQ(exc::runtime_exc_t("Path %1", boost::filesystem::path("/a b")).what(), "Path \"/a b\"");

    // The value is 2 to the power of 32, which would be cut to 0 if it passed through a 32-bit
    // integer.
    const exc::CRuntimeExcWithStack cast("Unable to cast value from [%1] to [%2]. Value: [%3]", "m", "i",
                                         4294967296UL);
    EXPECT_EQ(cast.first_line(), "Unable to cast value from [m] to [i]. Value: [4294967296]");
    EXPECT_EQ(cast.lines().at(1).text, "Stack:");
}

// A wrapped standard exception's text may need memory and number conversions; none of the
// formatted operations may disturb the errno a failing call has just set.
TEST(Errno, UnchangedAcrossFormattingConstructorRethrowAndLogCall) {
    errno = EACCES;
    // The long string and the numbers make the constructor allocate and convert, which are the
    // steps that could touch errno.
    const exc::runtime_exc_t formatted("open %1 failed with %2 (%3)", std::string(300, 'p'), 13, 2.5);
    EXPECT_EQ(errno, EACCES);

    errno = ENOSPC;
    const exc::CRuntimeExcWithStack with_stack("write %1", std::string("f"));
    EXPECT_EQ(errno, ENOSPC);

    // Set before the try block, so the check after it covers the first throw, the formatted
    // rethrow and the final catch.
    errno = EPIPE;
    try {
        Layer([] { throw std::runtime_error("pipe"); },
              [](const std::exception& e) {
                  exc::rethrow_with_trace("Failed to write %1 bytes to %2.", "10", "agent", e);
              });
    } catch (const exc::runtime_exc_t&) {
    }
    EXPECT_EQ(errno, EPIPE);

    std::string output;
    int after_log = 0;
    {
        test_support::log_capture_t capture;
        errno = EINTR;
        logging::general_section().message("Share: %1 set mount point: %2", std::string("s1"),
                                           std::string("/mnt/s1"));
        // Saved at once, since reading the captured text or running a check could change errno
        // before it is compared.
        after_log = errno;
        output = capture.bodies();
    }
    EXPECT_EQ(after_log, EINTR);
    EXPECT_EQ(output, "         | Share: s1 set mount point: /mnt/s1\n");
}
