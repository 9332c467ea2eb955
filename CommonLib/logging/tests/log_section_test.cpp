/*
 * Pins the exact lines that log sections, the exception helpers and the stack trace produce. Most
 * section tests run a call through Logged, which captures the process log, and compare the result
 * with an expected string in a table of cases. The calls run while the table is being built, so
 * the loop below it only compares strings. Expected strings spell out the name column, the level
 * tag and the continuation tag, so a change of column width fails here. The exception tests also
 * rely on which thread built the exception.
 */
#include <cerrno>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log.h"
#include "CommonLib/logging/log_exception.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/stack_trace.h"
#include "CommonLib/text/process_basics.h"
#include "tests/support/log_capture.h"

namespace {

// What `write` logged through the process log, without time stamps and thread ids.
template <typename F>
std::string Logged(F write) {
    // The capture has to exist before write() runs and is read before it goes out of scope, so
    // only what write() logs is returned.
    test_support::log_capture_t capture;
    write();
    return capture.bodies();
}

// An exception whose what() yields no text.
class silent_exc_t : public std::exception {
public:
    // Empty rather than null, so a caller may read it as a string. It leads to the branches where
    // an exception has nothing to add: the continuation line is left out, or a fixed sentence
    // takes its place.
    const char* what() const noexcept override { return ""; }
};

}  // namespace

// The name is padded to nine characters and followed by "| ". A warning or error then puts a
// five-character tag before its first line, while info and verbose put none. Further lines carry
// ">>  |" whatever the level.
TEST(LogSection, LinesOfEachKind) {
    logging::log_section_t cli("cli");
    // Built on the test thread, so its thread line must show the id read on the next line.
    const exc::runtime_exc_t failure("disk full");
    const std::string thread = std::to_string(util::get_current_thread_id());
    // The error forms that take an exception end with this line; the warning forms do not.
    const std::string thrown_here = "cli      | >>  |An exception was thrown from thread [" + thread + "].\n";
    // A std::exception that is not a runtime_exc_t carries no thread id, so the line says "n/a"
    // instead of naming the logging thread.
    const std::string thrown_elsewhere = "cli      | >>  |An exception was thrown from thread [n/a].\n";
    // A trailing newline does not open another line: "a\nb\n" gives two lines, not three. Empty
    // text still gives one line holding just the columns.
    struct Case {
        const char* what;
        std::string logged;
        // A silent exception is treated in two ways. Next to a message it adds no text line, but
        // on its own it is replaced by the "not available" sentence, and warning_exception then
        // raises the level to ERR without adding a thread line.
        std::string expected;
    } cases[] = {
        {"info", Logged([&] { cli.message("Starting"); }), "cli      | Starting\n"},
        {"verbose", Logged([&] { cli.verbose("Starting"); }), "cli      | Starting\n"},
        {"debug writes nothing", Logged([&] { cli.debug("Starting"); }), ""},
        {"warning over two lines", Logged([&] { cli.warning("a\nb\n"); }),
         "cli      | WARN|a\ncli      | >>  |b\n"},
        {"info continuation marked as such", Logged([&] { cli.message("a\nb"); }),
         "cli      | a\ncli      | >>  |b\n"},
        {"empty text", Logged([&] { cli.warning(""); }), "cli      | WARN|\n"},
        {"warning with exception", Logged([&] { cli.warning_with_exception("Cleanup failed.", failure); }),
         "cli      | WARN|Cleanup failed.\ncli      | >>  |disk full\n"},
        {"warning with silent exception",
         Logged([&] { cli.warning_with_exception("Cleanup failed.", silent_exc_t()); }),
         "cli      | WARN|Cleanup failed.\n"},
        {"warning exception", Logged([&] { cli.warning_exception(failure); }), "cli      | WARN|disk full\n"},
        {"warning exception without text is an error", Logged([&] { cli.warning_exception(silent_exc_t()); }),
         "cli      | ERR |Exception message is not available.\n"},
        {"error with system exception", Logged([&] { cli.error_with_exception("Mount failed.", failure); }),
         "cli      | ERR |Mount failed.\ncli      | >>  |disk full\n" + thrown_here},
        {"error with foreign exception",
         Logged([&] { cli.error_with_exception("Mount failed.", std::runtime_error("plain")); }),
         "cli      | ERR |Mount failed.\ncli      | >>  |plain\n" + thrown_elsewhere},
        {"error with silent exception",
         Logged([&] { cli.error_with_exception("Mount failed.", silent_exc_t()); }),
         "cli      | ERR |Mount failed.\n" + thrown_elsewhere},
        {"error exception", Logged([&] { cli.error_exception(failure); }),
         "cli      | ERR |disk full\n" + thrown_here},
        {"error exception, foreign", Logged([&] { cli.error_exception(std::runtime_error("plain")); }),
         "cli      | ERR |plain\n" + thrown_elsewhere},
        {"error exception, silent", Logged([&] { cli.error_exception(silent_exc_t()); }),
         "cli      | ERR |Exception message is not available.\n" + thrown_elsewhere},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.logged, c.expected);
    }
}

// The exception is built on one thread and logged on another. The line must name the first, which
// shows that the id is taken at construction and not when the record is written.
TEST(LogSection, ExceptionThreadLineNamesTheThrowingThread) {
    uint64_t thrower = 0;
    // Held by pointer because it is created inside the other thread and has to outlive it.
    std::unique_ptr<exc::runtime_exc_t> failure;
    std::thread([&] {
        thrower = util::get_current_thread_id();
        failure.reset(new exc::runtime_exc_t("pipe closed"));
    }).join();
    // The join above makes both values set by the thread visible here. The general section has no
    // name, so its column is nine blanks.
    EXPECT_EQ(Logged([&] { logging::general_section().error_exception(*failure); }),
              "         | ERR |pipe closed\n         | >>  |An exception was thrown from thread [" +
                  std::to_string(thrower) + "].\n");
}

// Placeholders are filled by position, and strings, literals and numbers may be mixed as
// arguments. The second half checks that logging leaves errno alone, so a caller can log first and
// still read the error of a failed system call.
TEST(LogSection, FormattedFormsKeepErrno) {
    logging::log_section_t cli("cli");
    const exc::runtime_exc_t failure("busy");
    const std::string thread = std::to_string(util::get_current_thread_id());
    struct Case {
        const char* what;
        std::string logged;
        std::string expected;
    } cases[] = {
        {"message",
         Logged([&] { cli.message("Share: %1 set mount point: %2", std::string("s1"), "/mnt/s1"); }),
         "cli      | Share: s1 set mount point: /mnt/s1\n"},
        {"verbose with a number", Logged([&] { cli.verbose(std::string("Count: %1"), 3); }),
         "cli      | Count: 3\n"},
        {"warning", Logged([&] { cli.warning("Cannot remove %1", std::string("a")); }),
         "cli      | WARN|Cannot remove a\n"},
        {"error", Logged([&] { cli.error("Failed %1 %2 %3 %4", "a", "b", "c", "d"); }),
         "cli      | ERR |Failed a b c d\n"},
        {"warning with exception", Logged([&] {
             // The exception comes after the format arguments and fills no placeholder: "f" and
             // "d" go to %1 and %2, and the text of failure goes to the continuation line.
             cli.warning_with_exception("Failed to remove %1 from %2.", std::string("f"), "d", failure);
         }),
         "cli      | WARN|Failed to remove f from d.\ncli      | >>  |busy\n"},
        {"error with exception, four arguments",
         Logged([&] { cli.error_with_exception("%1 %2 %3 %4", "a", "b", "c", std::string("d"), failure); }),
         "cli      | ERR |a b c d\ncli      | >>  |busy\ncli      | >>  |An exception was thrown from thread "
         "[" +
             thread + "].\n"},
        {"unindented inside an indentation", Logged([&] {
             // Without an argument the indentation applies to the process log, which cli writes to
             // as well. One level is two blanks, and it ends with the lambda.
             logging::log_indent_t indent;
             cli.message("in %1", "scope");
             cli.message_unindented("out of %1", "scope");
         }),
         "cli      |   in scope\ncli      | out of scope\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.logged, c.expected);
    }

    // Created before errno is set, so that nothing done while installing the capture can disturb
    // the value under test.
    test_support::log_capture_t capture;
    errno = EACCES;
    cli.message("Share: %1", std::string("s1"));
    cli.error_with_exception("Failed %1", "a", failure);
    cli.warning_with_exception("Failed %1", "a", failure);
    cli.error_exception(failure);
    // Checked once after four calls, so a failure here does not tell which of them changed the
    // value.
    EXPECT_EQ(errno, EACCES);
}

// A copy refers to the same line format as its source, not to a snapshot of it.
TEST(LogSection, CopiesShareTheNameAndTheLog) {
    logging::log_section_t original("before");
    const logging::log_section_t copy(original);
    // Renamed after the copy was made: a copy holding its own name would still answer "before   |
    // ".
    original.set_name("after");
    EXPECT_EQ(copy.get_line_format()->name_column(), "after    | ");
    EXPECT_EQ(copy.get_log(), original.get_log());
    // A section built without a log argument writes to the process log.
    EXPECT_EQ(copy.get_log(), logging::log_t::instance());
}

// The switch belongs to the log and not to the section, so a const section built earlier follows a
// later change.
TEST(LogSection, SensitiveValuesAreMaskedWhileHidingIsOn) {
    // A log of its own keeps the switch of the process log untouched.
    const auto log = boost::make_shared<logging::log_t>();
    const logging::log_section_t section("x", log);
    EXPECT_EQ(section.mask_sensitive("p4ss"), "p4ss");
    log->set_hide_sensitive_data(true);
    EXPECT_TRUE(section.hides_sensitive_data());
    EXPECT_EQ(section.mask_sensitive("p4ss"), "****");
    // The four-character value above cannot tell a fixed mask from one star per character; the
    // empty value can.
    EXPECT_EQ(section.mask_sensitive(""), "****");
}

// A null log is a valid state of a section: it reports itself disabled and drops what it is given.
TEST(LogSection, SectionWithoutLogIsDisabledAndWritesNothing) {
    logging::log_section_t orphan("x", boost::shared_ptr<logging::log_t>());
    EXPECT_TRUE(orphan.is_disabled());
    EXPECT_EQ(Logged([&] {
                  orphan.message("lost");
                  orphan.error("lost");
                  // No log stands behind this storage, so incrementing has to accept whatever
                  // indent_storage() returns for such a section.
                  logging::increment_indentation(orphan.indent_storage());
              }),
              "");
    EXPECT_FALSE(logging::general_section().is_disabled());
}

// Unlike error_with_exception, this helper writes text and exception as separate records: both
// lines carry "ERR |", none is a continuation, and no thread line follows.
TEST(LogException, WritesTextAndExceptionAsTwoErrors) {
    const exc::runtime_exc_t failure("pipe closed");
    EXPECT_EQ(Logged([&] { logging::log_exception("Thread [%1](%2) failed.", "reader", "42", failure); }),
              "         | ERR |Thread [reader](42) failed.\n         | ERR |pipe closed\n");
    EXPECT_EQ(Logged([&] { logging::log_exception(failure); }), "         | ERR |pipe closed\n");
    // Positional formatting: no "{}" and no note for skipped arguments.
    EXPECT_EQ(Logged([&] { logging::log_exception<std::string>("close {} failed", "dev", failure); }),
              "         | ERR |close {} failed\n         | ERR |pipe closed\n");
    // Wide format and arguments end up as the same narrow line that a narrow call would give.
    EXPECT_EQ(
        Logged([&] { logging::log_exception(std::wstring(L"Close %1"), std::wstring(L"dev"), failure); }),
        "         | ERR |Close dev\n         | ERR |pipe closed\n");
}

// With no redirector registered, printed errors go to the log inside a frame, so the text can be
// told from ordinary records.
TEST(LogException, PrintedErrorsFallBackToTheLogWithoutRedirectors) {
    const exc::runtime_exc_t failure("pipe closed");
    // The frame and its content form one error record of the cli section: the first line has the
    // ERR tag and the rest are continuations.
    const std::string framed_open =
        "cli      | ERR |Redirectors are empty. Writing message to log:\ncli      | >>  |--err:\n";
    const std::string framed_close = "cli      | >>  |:err--\ncli      | >>  | ...end of message\n";
    struct Case {
        const char* what;
        std::string logged;
        std::string expected;
    } cases[] = {
        {"text", Logged([] { logging::print_error("Disk full"); }),
         framed_open + "cli      | >>  |Disk full\n" + framed_close},
        {"text and exception, no separator", Logged([&] { logging::print_error("Failed: ", failure); }),
         framed_open + "cli      | >>  |Failed: pipe closed\n" + framed_close},
        {"log and print", Logged([&] { logging::log_and_print_exception("Close %1", "dev", failure); }),
         "         | ERR |Close dev\n         | ERR |pipe closed\n" + framed_open +
             "cli      | >>  |Close dev\ncli      | >>  |pipe closed\n" + framed_close},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.logged, c.expected);
    }
}

// Two characters is the least width, not a limit: 3 is padded to " 3", while 123 is shown in full.
TEST(StackTrace, FrameNumberIsRightAlignedInTwoCharacters) {
    struct Case {
        unsigned long index;
        const char* expected;
    } cases[] = {{0, " 0"}, {3, " 3"}, {12, "12"}, {123, "123"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(format_arg(logging::stack_frame_number_t{c.index}), c.expected);
    }
}

TEST(StackTrace, LinesHaveTheFixedShape) {
    const std::vector<std::string> lines = get_stack_trace(0);
    // An empty trace would let the loops below pass without checking a line, so the test stops
    // here.
    ASSERT_FALSE(lines.empty());
    ASSERT_LE(lines.size(), 128u);
    const std::regex shape(
        R"(\[[ 0-9][0-9]\] Return address: \[0x[0-9a-f]{16}\] Symbol address: \[0x[0-9a-f]{16}\] Name: \[.*\] File: \[.*\]\.)");
    for (const std::string& line : lines) {
        // regex_match requires the whole line to fit, so extra text before or after the fields
        // fails too. Addresses are padded to 16 lower-case hex digits.
        EXPECT_TRUE(std::regex_match(line, shape)) << line;
    }
    // Our own test binary is a position-independent executable: its frames show addresses
    // relative to its load base, so the two columns differ.
    const std::regex columns(R"(Return address: \[(0x[0-9a-f]+)\] Symbol address: \[(0x[0-9a-f]+)\])");
    bool relative_seen = false;
    for (const std::string& line : lines) {
        std::smatch m;
        // Only frames that name the test binary count, and one frame whose two addresses differ is
        // enough.
        if (line.find("commonlib_logging_tests") != std::string::npos &&
            std::regex_search(line, m, columns) && m[1] != m[2]) {
            relative_seen = true;
        }
    }
    EXPECT_TRUE(relative_seen);
    // An argument far beyond the depth of the stack gives an empty list rather than an error.
    EXPECT_TRUE(get_stack_trace(100000).empty());
}
