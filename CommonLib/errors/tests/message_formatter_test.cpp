/*
 * Pins how three formatters read placeholders, with tables of format, arguments and expected text.
 * format_message_v takes %N and {} and appends a note about arguments that no placeholder used.
 * format_positional takes only %N and adds no note, and its wide form differs again in
 * out-of-range numbers and a trailing '%'. The same input can therefore give different results, so
 * an expected text cannot simply be carried from one table to another.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/errors/message_formatter.h"

namespace {

// Passes the size of the string, so zero bytes inside `text` count as text.
std::string FormatV(const std::string& text, const std::vector<std::string>& args) {
    return format_message_v(text.data(), text.size(), args);
}

std::vector<std::string> Numbered(size_t count) {
    std::vector<std::string> args;
    // Starts at 1 to match placeholder numbers: argument N has the text aN, so "%12" gives "a12".
    for (size_t i = 1; i <= count; ++i) {
        args.push_back("a" + std::to_string(i));
    }
    return args;
}

}  // namespace

TEST(FormatMessageV, PlaceholderTable) {
    const std::vector<std::string> ab = {"a", "b"};
    // One blank or plus sign and leading zeros are accepted before the number, so "% 1", "%+1" and
    // "%01" name argument 1. A zero, negative, too large or overflowing number leaves the
    // placeholder as written and uses no argument. A '%' or '{' that starts no placeholder is
    // plain, and scanning goes on right behind it: "%%1" gives "%x" and "{{}}" gives "{a}". The
    // note puts a full stop before itself only when the text is non-empty and lacks one.
    struct Case {
        const char* text;
        std::vector<std::string> args;
        const char* expected;
    } cases[] = {
        {"%1 {}", {}, "%1 {}"},  // no arguments: nothing is processed, no note
        {"Share %1 already exists", {"data"}, "Share data already exists"},
        {"%12", Numbered(12),
         "a12. Skipped arguments: [a1];[a2];[a3];[a4];[a5];[a6];[a7];[a8];[a9];[a10];[a11];"},
        {"%12", ab, "%12. Skipped arguments: [a];[b];"},  // read whole, not "%1" then "2"
        {"%0 %1 %2", ab, "%0 a b"},
        {"%-1 %1 %2", ab, "%-1 a b"},
        {"% 9 %1 %2", ab, "% 9 a b"},
        {"%00 %1 %2", ab, "%00 a b"},
        {"%+1 %2", ab, "a b"},
        {"% 1 %2", ab, "a b"},
        {"%01 %2", ab, "a b"},
        {"%3", ab, "%3. Skipped arguments: [a];[b];"},
        {"100% sure: %1", {"x"}, "100% sure: x"},
        {"%%1", {"x"}, "%x"},
        {"50%", {"x"}, "50%. Skipped arguments: [x];"},  // a trailing '%' stays
        {"%99999999999999999999999", {"x"}, "%99999999999999999999999. Skipped arguments: [x];"},
        {"%1 {} %2", ab, "a a b"},  // "%N" does not move the "{}" counter
        {"%2 {} {}", ab, "b a b"},
        {"{} {} {}", ab, "a b {}"},
        {"{{}}", {"a"}, "{a}"},
        {"{ } } { %1", {"a"}, "{ } } { a"},
        {"%1{", {"a"}, "a{"},  // a '{' as the last character is plain
        {"%1 %1", ab, "a a. Skipped arguments: [b];"},
        {"Done", {"x"}, "Done. Skipped arguments: [x];"},
        {"Done.", {"x"}, "Done. Skipped arguments: [x];"},
        {"", {"x", "y"}, " Skipped arguments: [x];[y];"},
        {"%1", {"%2 {}"}, "%2 {}"},  // argument texts are never rescanned
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatV(c.text, c.args), c.expected);
    }
}

TEST(FormatMessageV, TextIsTakenByLengthNotByTerminator) {
    const char text[] = "%1\0%2";
    // Minus one drops the terminator and leaves five bytes, with the zero in the middle.
    EXPECT_EQ(format_message_v(text, sizeof text - 1, {"a", "b"}), std::string("a\0b", 3));
    // Length 2 ends the text before "%2", so b is reported as skipped although its placeholder
    // follows in memory.
    EXPECT_EQ(format_message_v("%1%2", 2, {"a", "b"}), "a. Skipped arguments: [b];");
    // Digits are read only within the text: "%1" followed by a '2' beyond the length.
    EXPECT_EQ(format_message_v("%12", 2, Numbered(12)).substr(0, 2), "a1");
}

TEST(FormatMessageV, TracksUseOfTheFirst256ArgumentsOnly) {
    const std::string plain = "No placeholders";
    // One argument over the limit turns the note off altogether; it does not list the first 256.
    EXPECT_EQ(FormatV(plain, Numbered(257)), plain);

    std::string note = plain + ". Skipped arguments: ";
    for (const std::string& a : Numbered(256)) {
        note += "[" + a + "];";
    }
    EXPECT_EQ(FormatV(plain, Numbered(256)), note);

    // With more than 256 arguments, placeholders still reach every argument.
    EXPECT_EQ(FormatV("%257", Numbered(257)), "a257");
    // Argument 256 is tracked like the others.
    std::string all;
    // Placeholders stand side by side as "%1%2%3", where the next '%' ends the digits of the one
    // before. As all 256 arguments are used, no note may follow.
    for (int i = 1; i <= 256; ++i) {
        all += "%" + std::to_string(i);
    }
    std::string expected;
    for (const std::string& a : Numbered(256)) {
        expected += a;
    }
    EXPECT_EQ(FormatV(all, Numbered(256)), expected);
}

TEST(FormatMessageError, AppendsTheExceptionText) {
    EXPECT_EQ(format_message_error("Fmt %1", std::runtime_error("no memory")),
              "Fmt %1. Message format error: [no memory]");
}

TEST(FormatPositional, PlaceholderTable) {
    // In "%%" the first '%' is kept as text and the second, being the last character, is dropped.
    // Out-of-range placeholders stay exactly as written, so "% 03" keeps its blank and its zero.
    struct Case {
        const char* format;
        std::vector<std::string> args;
        const char* expected;
    } cases[] = {
        {"50%", {"x"}, "50"},  // a trailing '%' is dropped when there are arguments
        {"50%", {}, "50%"},
        {"%%", {"x"}, "%"},
        {"/proc/%1", {"42"}, "/proc/42"},
        {"[%1]:%2", {"::1", "6960"}, "[::1]:6960"},
        {"%3", {"a", "b"}, "%3"},
        {"% 03 %1", {"a"}, "% 03 a"},
        {"{}", {"a"}, "{}"},
        {"%1 %1", {"a", "b"}, "a a"},  // no note for skipped arguments
        {"%1", {"%1"}, "%1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // The views point into the strings of c.args, which must stay alive and unchanged during
        // the call.
        std::vector<std::string_view> views(c.args.begin(), c.args.end());
        EXPECT_EQ(format_positional(c.format, views.data(), views.size()), c.expected);
    }
}

TEST(FormatPositional, FrontEndTakesStringsCStringsAndViews) {
    const std::string dataset = "pool/share";
    const std::string_view snapshot = "daily-1";
    EXPECT_EQ(format_positional("%1@%2 (%3)", dataset, snapshot, "held"), "pool/share@daily-1 (held)");
}

TEST(FormatPositionalW, PlaceholderTable) {
    // An out-of-range number is read and printed anew, so "%007" loses its zeros and "%+9" its
    // sign, where the narrow forms keep the spelling. A trailing '%' stays even when there are
    // arguments.
    struct Case {
        const wchar_t* format;
        std::vector<std::wstring> args;
        const wchar_t* expected;
    } cases[] = {
        {L"%007", {L"a", L"b"}, L"%7"},  // out of range: re-printed in plain decimal
        {L"% 5 %+9 %-3", {L"a"}, L"%5 %9 %-3"},
        {L"%0", {L"a", L"b"}, L"%0"},
        {L"%1", {}, L"%1"},  // processed even without arguments
        {L"50%", {L"a"}, L"50%"},
        {L"%+2 %1", {L"a", L"b"}, L"b a"},
        {L"\u00e9%1", {L"\u0416"}, L"\u00e9\u0416"},
    };
    for (const Case& c : cases) {
        // The trace message is narrow text, so the wide format is first turned into a printable
        // narrow form.
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.format)));
        EXPECT_EQ(format_positional_w(c.format, c.args), c.expected);
    }
    EXPECT_EQ(format_positional_w(L"%2-%1", L"x", L"y"), L"y-x");
}
