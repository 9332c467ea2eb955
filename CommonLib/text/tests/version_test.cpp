/*
 * Checks parsing, ordering and formatting of a version of four numeric parts. Parsing is tried in
 * its raising form, whose exception text is compared in full, and in the form that returns false,
 * which logs the failure and leaves the output alone.
 */
#include <string>

#include <gtest/gtest.h>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/text/version.h"
#include "tests/support/log_capture.h"

namespace {

// what() of the exception Parse raises, or the version's text when it parses.
std::string ParseResult(const std::string& text) {
    // Both outcomes come back as a string, so a table can hold a version or an error text in the
    // same column.
    try {
        return SVersion::Parse(text).ToString();
    } catch (const exc::exc_base_t& e) {
        return e.what();
    }
}

}  // namespace

TEST(SVersion, ParsesBlanksCommasAndDotsAlikeAndIsStrictAboutEachPart) {
    struct Case {
        const char* text;
        std::string result;
    } cases[] = {
        {"1.2.3.4", "1.2.3.4"},
        {"1,2,3,4", "1.2.3.4"},
        {"1 2 3 4", "1.2.3.4"},
        {"1.2,3 4", "1.2.3.4"},
        {"10", "10.0.0.0"},
        {"7.1", "7.1.0.0"},
        {"1.2a.3", "1.2.3.0"},  // each part read as strtoul reads it
        {"1.+2", "1.2.0.0"},
        {"1.65535", "1.65535.0.0"},
        {"1.2.3.4.5",
         "Invalid string [1.2.3.4.5] format.\n--tr:SVersion: Failed to parse string [1.2.3.4.5]."},
        {"1..2",
         "Cannot convert string value to unsigned integer. Given string: [].\n"
         "--tr:SVersion: Failed to parse string [1..2]."},
        {"1.2.",
         "Cannot convert string value to unsigned integer. Given string: [].\n"
         "--tr:SVersion: Failed to parse string [1.2.]."},
        {" 1.2",
         "Cannot convert string value to unsigned integer. Given string: [].\n"
         "--tr:SVersion: Failed to parse string [ 1.2]."},
        {"1.65536",
         "Unable to cast value from [j] to [t]. Value: [65536]\n--tr:SVersion: Failed to parse string "
         "[1.65536]."},
        {"-1",  // strtoul negates the sign: the maximum, refused on its way to 32 bits
         "Unable to cast value from [m] to [j]. Value: [18446744073709551615]\n"
         "--tr:SVersion: Failed to parse string [-1]."},
        {"", "String is empty.\n--tr:SVersion: Failed to parse string []."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string result = ParseResult(c.text);
        // The cast error carries the stack of its raise site after the message; compare the
        // message and the last line.
        if (result.find("\n--tr:Stack:") != std::string::npos) {
            // Joins the text before the first line break to the text from the last one on. The
            // second piece brings its own line break, so the result has the two-line shape of the
            // table.
            EXPECT_EQ(result.substr(0, result.find('\n')) + result.substr(result.rfind('\n')), c.result);
        } else {
            EXPECT_EQ(result, c.result);
        }
    }
}

TEST(SVersion, OrdersPartByPart) {
    const SVersion a(1, 2, 3, 4), b(1, 2, 4, 0), c(1, 10, 0, 0), d(2, 0, 0, 0);
    EXPECT_TRUE(a < b && b < c && c < d);
    EXPECT_TRUE(SVersion(65535, 0, 0, 0) > SVersion(1, 65535, 65535, 65535));
    EXPECT_EQ(a, SVersion::FromString("1.2.3.4"));
    // Comparing a with itself checks that the inclusive operators hold for equal values.
    EXPECT_TRUE(a <= a && a >= a && !(a != a) && a != b);
    EXPECT_EQ(a.Compare(b), -1);
    EXPECT_EQ(a.Compare(a), 0);
    EXPECT_EQ(d.Compare(c), 1);
    EXPECT_TRUE(a.IsSameMajorMinor(SVersion(1, 2, 9, 9)));
    EXPECT_FALSE(a.IsSameMajorMinor(c));
    EXPECT_EQ(SVersion().ToString(), "0.0.0.0");
    EXPECT_TRUE(SVersion().IsNull());
    // A single nonzero part, even the last, makes a version not null.
    EXPECT_FALSE(SVersion(0, 0, 0, 1).IsNull());
}

TEST(SVersion, TryParseLogsTheFailureAndKeepsTheOutput) {
    // Starts from a value no parse here produces, so that a write to out on failure would show.
    SVersion out(9, 9, 9, 9);
    test_support::log_capture_t capture;
    EXPECT_FALSE(SVersion::TryParse("1.2.3.4.5", out));
    EXPECT_EQ(out, SVersion(9, 9, 9, 9));
    // rfind with start position 0 can match only at the very beginning, so this checks how the log
    // starts and lets further lines follow. The cause is logged first as an error, the trace line
    // after it as a continuation.
    EXPECT_EQ(capture.bodies().rfind("         | ERR |Invalid string [1.2.3.4.5] format.\n"
                                     "         | >>  |--tr:SVersion: Failed to parse string [1.2.3.4.5].\n",
                                     0),
              0u)
        << capture.bodies();
    EXPECT_TRUE(SVersion::TryParse("3.1", out));
    EXPECT_EQ(out, SVersion(3, 1, 0, 0));
}
