#include <regex>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_exception.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/stack_trace.h"
#include "CommonLib/text/process_basics.h"
#include "tests/support/stdout_capture.h"

namespace {

// What `write` printed to standard output; gtest's own output stays outside the capture.
template <typename F>
std::string Printed(F write) {
    test_support::stdout_capture_t capture;
    write();
    return capture.text();
}

// An exception whose what() yields no text.
class silent_exc_t : public std::exception {
public:
    const char* what() const noexcept override { return ""; }
};

}  // namespace

TEST(LogSection, LinesOfEachKind) {
    logging::log_section_t cli("cli");
    const exc::runtime_exc_t failure("disk full");
    const std::string thread = std::to_string(util::get_current_thread_id());
    struct Case {
        const char* what;
        std::string printed;
        std::string expected;
    } cases[] = {
        {"info", Printed([&] { cli.message("Starting"); }), "cli      | Starting\n"},
        {"warning over two lines", Printed([&] { cli.warning("a\nb\n"); }),
         "cli      | WARN|a\ncli      | >>  |b\n"},
        {"info continuation carries no tag", Printed([&] { cli.message("a\nb"); }),
         "cli      | a\ncli      | b\n"},
        {"empty text", Printed([&] { cli.warning(""); }), "cli      | WARN|\n"},
        {"warning with exception", Printed([&] { cli.warning_with_exception("Cleanup failed.", failure); }),
         "cli      | WARN|Cleanup failed.\ncli      | >>  |disk full\n"},
        {"warning with silent exception",
         Printed([&] { cli.warning_with_exception("Cleanup failed.", silent_exc_t()); }),
         "cli      | WARN|Cleanup failed.\n"},
        {"error with system exception", Printed([&] { cli.error_exception(failure); }),
         "cli      | ERR |disk full\ncli      | >>  |An exception was thrown from thread [" + thread +
             "].\n"},
        {"error with foreign exception", Printed([&] { cli.error_exception(std::runtime_error("plain")); }),
         "cli      | ERR |plain\ncli      | >>  |An exception was thrown from thread [n/a].\n"},
        {"error with silent exception", Printed([&] { cli.error_exception(silent_exc_t()); }),
         "cli      | ERR |Exception message is not available.\n"
         "cli      | >>  |An exception was thrown from thread [n/a].\n"},
        {"formatted message", Printed([&] { cli.message("Source dataset is: %1", std::string("pool/a")); }),
         "cli      | Source dataset is: pool/a\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.printed, c.expected);
    }
}

TEST(LogSection, NameColumnIsNineCharacters) {
    EXPECT_EQ(Printed([] { logging::log_section_t("").message("x"); }), "         | x\n");
    EXPECT_EQ(Printed([] { logging::log_section_t("ninechars").message("x"); }), "ninechars| x\n");
    EXPECT_EQ(Printed([] { logging::log_section_t("much_longer_name").message("x"); }), "much_long| x\n");
    EXPECT_EQ(logging::general_section().name(), "");
}

TEST(LogException, WritesTextAndExceptionAsTwoErrors) {
    const exc::runtime_exc_t failure("pipe closed");
    EXPECT_EQ(Printed([&] { logging::log_exception("Thread [%1](%2) failed.", "reader", "42", failure); }),
              "         | ERR |Thread [reader](42) failed.\n         | ERR |pipe closed\n");
    EXPECT_EQ(Printed([&] { logging::log_exception(failure); }), "         | ERR |pipe closed\n");
    // Positional formatting: no "{}" and no note for skipped arguments.
    EXPECT_EQ(Printed([&] { logging::log_exception<std::string>("close {} failed", "dev", failure); }),
              "         | ERR |close {} failed\n         | ERR |pipe closed\n");
}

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
    ASSERT_FALSE(lines.empty());
    ASSERT_LE(lines.size(), 128u);
    const std::regex shape(
        R"(\[[ 0-9][0-9]\] Return address: \[0x[0-9a-f]{16}\] Symbol address: \[0x[0-9a-f]{16}\] Name: \[.*\] File: \[.*\]\.)");
    for (const std::string& line : lines) {
        EXPECT_TRUE(std::regex_match(line, shape)) << line;
    }
    // Our own test binary is a position-independent executable: its frames show addresses
    // relative to its load base, so the two columns differ.
    const std::regex columns(R"(Return address: \[(0x[0-9a-f]+)\] Symbol address: \[(0x[0-9a-f]+)\])");
    bool relative_seen = false;
    for (const std::string& line : lines) {
        std::smatch m;
        if (line.find("commonlib_logging_tests") != std::string::npos &&
            std::regex_search(line, m, columns) && m[1] != m[2]) {
            relative_seen = true;
        }
    }
    EXPECT_TRUE(relative_seen);
    EXPECT_TRUE(get_stack_trace(100000).empty());
}
