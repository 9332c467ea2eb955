/*
 * Checks the text that line_format_t produces, from whole lines in its three modes down to the
 * name column, the timestamp and the splitting of records. Exact comparisons need fixed input:
 * use_utc pins the time zone, march_14 gives a fixed instant, and line_at passes both that instant
 * and a thread id to format_line_at. format_record and format_line take the current time and
 * thread themselves, so their tests use the mode without a prefix of that kind, cut the prefix
 * off, or bracket the time. The zone is a setting of the whole process, so tests that print fixed
 * times call use_utc first.
 */
#include <cctype>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>

#include <sys/time.h>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/logging/line_format.h"
#include "CommonLib/logging/log_filter.h"
#include "CommonLib/text/process_basics.h"

namespace {

using logging::line_kind_t;
using logging::format::line_format_t;

// Local time is UTC for the whole test, so fixed instants give fixed texts.
void use_utc() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

// 14 March 2025 09:05:07 UTC plus `microseconds`.
timeval march_14(long microseconds) {
    // tm_year counts from 1900 and tm_mon from 0, so 2 is March.
    struct tm when {};
    when.tm_year = 2025 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 14;
    when.tm_hour = 9;
    when.tm_min = 5;
    when.tm_sec = 7;
    timeval tv{};
    // timegm reads the fields as UTC whatever TZ says; mktime would shift the instant with the
    // zone.
    tv.tv_sec = ::timegm(&when);
    tv.tv_usec = microseconds;
    return tv;
}

// Formats a single line without a filter. `index` is the line's position in its record: 0 is the
// first line, and a higher one gets the continuation mark.
std::string line_at(const line_format_t& format, line_kind_t kind, size_t index, int32_t depth,
                    const std::string& text, uint64_t thread, uint32_t mode = 0) {
    // 42000 microseconds appear as .042 in the expected lines.
    const timeval now = march_14(42000);
    std::string out;
    format.format_line_at(mode, index, kind, depth, "\n", text, out, nullptr, &now, thread);
    return out;
}

// Changes each lower-case letter, so whatever part of a line went through the filter can be seen
// in the result.
class upper_filter_t : public logging::log_filter_t {
public:
    std::string filter(const std::string& text) override {
        std::string result = text;
        for (char& c : result) {
            // toupper is undefined for negative values other than EOF, which a plain char above
            // 127 can be; hence the cast to unsigned char.
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return result;
    }
    void add_items(const std::map<std::string, std::string>&) override {}
    void remove_items(const std::list<std::string>&) override {}
};

}  // namespace

TEST(LineFormat, WorkedLinesOfTheDefaultLayout) {
    // Must come before the table, since the line_at calls run while `cases` is being initialized.
    use_utc();
    const line_format_t cli("cli");
    const line_format_t general;
    // Longer than the six-character minimum, so it is printed in full; the 4242 case shows the
    // padding.
    const uint64_t thread = 140245678912256u;
    // A depth level adds two blanks, placed after the kind or continuation mark: depth 2 gives
    // four. Mode 1 prints the last two digits of the thread id (4242 as 42, 7 as 07, 100 as 00)
    // and right-aligns the kind in seven characters. Mode 2 drops time, thread and name and pads
    // the kind to nine, so "Error" at depth 1 is followed by 4 + 2 blanks.
    struct Case {
        const char* what;
        std::string line;
        const char* expected;
    } cases[] = {
        {"info", line_at(cli, line_kind_t::info, 0, 0, "Starting", thread),
         "[14.03.2025 09:05:07.042] <140245678912256> cli      | Starting\n"},
        {"info at depth 2", line_at(cli, line_kind_t::info, 0, 2, "Starting", thread),
         "[14.03.2025 09:05:07.042] <140245678912256> cli      |     Starting\n"},
        {"verbose looks like info", line_at(cli, line_kind_t::verbose, 0, 0, "Starting", thread),
         "[14.03.2025 09:05:07.042] <140245678912256> cli      | Starting\n"},
        // Every kind marks the further lines of its record: a line break in a text cannot start a
        // line that reads as a record of its own.
        {"info continuation",
         line_at(cli, line_kind_t::info, 1, 0, "The client LI4737a was authenticated", thread),
         "[14.03.2025 09:05:07.042] <140245678912256> cli      | >>  |The client LI4737a was "
         "authenticated\n"},
        {"info continuation at depth 2", line_at(cli, line_kind_t::info, 2, 2, "b", thread),
         "[14.03.2025 09:05:07.042] <140245678912256> cli      | >>  |    b\n"},
        {"verbose continuation", line_at(cli, line_kind_t::verbose, 1, 0, "b", thread),
         "[14.03.2025 09:05:07.042] <140245678912256> cli      | >>  |b\n"},
        {"warning", line_at(cli, line_kind_t::warning, 0, 0, "Starting", thread),
         "[14.03.2025 09:05:07.042] <140245678912256> cli      | WARN|Starting\n"},
        {"error first line", line_at(cli, line_kind_t::error, 0, 0, "a", thread),
         "[14.03.2025 09:05:07.042] <140245678912256> cli      | ERR |a\n"},
        {"error continuation", line_at(cli, line_kind_t::error, 1, 0, "b", thread),
         "[14.03.2025 09:05:07.042] <140245678912256> cli      | >>  |b\n"},
        {"warning continuation", line_at(cli, line_kind_t::warning, 3, 0, "b", thread),
         "[14.03.2025 09:05:07.042] <140245678912256> cli      | >>  |b\n"},
        {"default section, short thread id", line_at(general, line_kind_t::info, 0, 0, "Starting", 4242),
         "[14.03.2025 09:05:07.042] <  4242>          | Starting\n"},
        {"control characters pass unchanged", line_at(general, line_kind_t::info, 0, 0, "a\rb\tc", 123456),
         "[14.03.2025 09:05:07.042] <123456>          | a\rb\tc\n"},
        {"mode 1", line_at(cli, line_kind_t::warning, 0, 1, "x", 4242, 1),
         "[14.03.2025 09:05:07.042]    <42> Warning (3)      x\n"},
        {"mode 1 verbose", line_at(cli, line_kind_t::verbose, 0, 0, "x", 7, 1),
         "[14.03.2025 09:05:07.042]    <07>    Info (6)    x\n"},
        {"mode 1 error", line_at(cli, line_kind_t::error, 0, 0, "x", 100, 1),
         "[14.03.2025 09:05:07.042]    <00>   Error (3)    x\n"},
        {"mode 1 continuation", line_at(cli, line_kind_t::info, 1, 1, "x", 4242, 1),
         "[14.03.2025 09:05:07.042]    <42>    Info (3)    >>  |  x\n"},
        {"mode 2", line_at(cli, line_kind_t::error, 0, 1, "x", 4242, 2), "Error      x\n"},
        {"mode 2 info", line_at(cli, line_kind_t::info, 0, 0, "x", 4242, 2), "Info     x\n"},
        {"mode 2 warning", line_at(cli, line_kind_t::warning, 0, 0, "x", 4242, 2), "Warning  x\n"},
        {"mode 2 continuation", line_at(cli, line_kind_t::info, 1, 0, "x", 4242, 2), "Info     >>  |x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.line, c.expected);
    }
}

TEST(LineFormat, NameColumnIsPaddedOrCutToNineCharacters) {
    // Nine characters, then "| ". "cli" gets six blanks, "ninechars" none, and "much_longer_name"
    // loses its last seven characters. The blank at the end of "dt " is kept and looks like
    // padding.
    struct Case {
        const char* name;
        const char* column;
    } cases[] = {{"", "         | "},
                 {"cli", "cli      | "},
                 {"ninechars", "ninechars| "},
                 {"much_longer_name", "much_long| "},
                 {"dt ", "dt       | "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(line_format_t(c.name).name_column(), c.column);
    }
    line_format_t renamed("cli");
    // A shorter or longer name must rebuild the whole column: "sqlite" is followed by three
    // blanks, not the six that "cli" had.
    renamed.set_name("sqlite");
    EXPECT_EQ(renamed.name_column(), "sqlite   | ");
    EXPECT_EQ(line_format_t::name_width(), 9u);
}

TEST(LineFormat, RecordSplitsAtLineBreaksOnly) {
    const line_format_t format("x");
    // A line break ends a line, and one at the very end starts no further line: "a\nb\n" gives two
    // lines and "\n" gives one. Empty text still gives one empty line, so no record vanishes.
    struct Case {
        const char* text;
        line_kind_t kind;
        const char* expected;  // line bodies after the thread id
    } cases[] = {
        {"a\nb\n", line_kind_t::warning, "x        | WARN|a\nx        | >>  |b\n"},
        {"\n\n", line_kind_t::info, "x        | \nx        | >>  |\n"},
        {"\n", line_kind_t::error, "x        | ERR |\n"},
        {"", line_kind_t::info, "x        | \n"},
        {"a\n\nb", line_kind_t::error, "x        | ERR |a\nx        | >>  |\nx        | >>  |b\n"},
        {"a\nb", line_kind_t::info, "x        | a\nx        | >>  |b\n"},
        {"a\nb", line_kind_t::verbose, "x        | a\nx        | >>  |b\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string out;
        format.format_record(0, c.kind, 0, "\n", c.text, out, nullptr);
        // Cut "[...] <...> " from each line.
        std::string bodies;
        size_t start = 0;
        while (start < out.size()) {
            // One past the break, so that the piece keeps its "\n". This relies on format_record
            // ending each line with the given line end.
            const size_t end = out.find('\n', start) + 1;
            const std::string line = out.substr(start, end - start);
            // The first "> " closes the thread id. The continuation mark ">>  |" contains the same
            // two characters but comes later in the line.
            bodies += line.substr(line.find("> ") + 2);
            start = end;
        }
        EXPECT_EQ(bodies, c.expected);
    }
}

TEST(LineFormat, RecordUsesTheGivenLineEnd) {
    const line_format_t format("x");
    std::string out;
    // The text is split at "\n" but the lines are written with "\r\n". Mode 2 prints neither time
    // nor thread, so the result can be compared whole.
    format.format_record(2, line_kind_t::info, 0, "\r\n", "a\nb", out, nullptr);
    EXPECT_EQ(out, "Info     a\r\nInfo     >>  |b\r\n");
}

TEST(LineFormat, FilterRewritesTheTextButNotThePrefix) {
    const line_format_t format("cli");
    const auto filter = boost::make_shared<upper_filter_t>();
    std::string out;
    format.format_record(2, line_kind_t::warning, 1, "\n", "secret\nword", out, filter);
    // "Warning" keeps its lower-case letters, so the filter saw the text alone. Both lines of the
    // record are filtered, and the indentation follows the mark.
    EXPECT_EQ(out, "Warning    SECRET\nWarning  >>  |  WORD\n");
}

TEST(LineFormat, TimestampCutsMillisecondsAndFallsBackWithoutTime) {
    use_utc();
    struct Case {
        const char* what;
        // Divided by 1000 without rounding: 999 gives .000 and 999999 gives .999. Rounding the
        // latter up would need a carry into the seconds.
        long microseconds;
        const char* expected;
    } cases[] = {
        {"zero", 0, "[14.03.2025 09:05:07.000] "},
        {"999 us", 999, "[14.03.2025 09:05:07.000] "},
        {"1 ms", 1000, "[14.03.2025 09:05:07.001] "},
        {"cut, not rounded", 999999, "[14.03.2025 09:05:07.999] "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const timeval now = march_14(c.microseconds);
        std::string out;
        line_format_t::write_timestamp(out, &now);
        EXPECT_EQ(out, c.expected);
    }

    std::string unread;
    // A null time stands for a clock that could not be read. The replacement text has no blank at
    // its end, unlike a real timestamp.
    line_format_t::write_timestamp(unread, nullptr);
    EXPECT_EQ(unread, "TIME ---");

    // A time the C library cannot convert to a calendar date.
    timeval far{};
    // The year of this instant does not fit the int in tm, so the conversion to local time fails.
    far.tv_sec = LONG_MAX;
    std::string unconvertible;
    line_format_t::write_timestamp(unconvertible, &far);
    EXPECT_EQ(unconvertible, "TIME ---");

    std::string seconds;
    line_format_t::write_timestamp_seconds(seconds);
    // This function takes no time argument and prints the current one, so only the length is
    // fixed: 22 characters with the blank at the end.
    EXPECT_EQ(seconds.size(), std::string("[14.03.2025 09:05:07] ").size()) << seconds;
}

// Lines of one second share its printed local time, but a zone set meanwhile (with tzset)
// shows at the next line, as the C library's conversion shows it.
TEST(LineFormat, TimestampFollowsAZoneChangeWithinOneSecond) {
    use_utc();
    // The same instant is printed three times, so a difference can come only from the zone. Text
    // reused for an equal second without regard to the zone would fail at the second print.
    const timeval now = march_14(5000);
    std::string utc;
    line_format_t::write_timestamp(utc, &now);
    ::setenv("TZ", "Asia/Kolkata", 1);
    ::tzset();
    std::string kolkata;
    line_format_t::write_timestamp(kolkata, &now);
    // Goes back to UTC before the checks, so later tests do not inherit the other zone, and shows
    // that the change is followed in both directions.
    use_utc();
    std::string again;
    line_format_t::write_timestamp(again, &now);
    EXPECT_EQ(utc, "[14.03.2025 09:05:07.005] ");
    // Kolkata is 5 hours 30 minutes ahead of UTC: 09:05 becomes 14:35, and the milliseconds stay.
    EXPECT_EQ(kolkata, "[14.03.2025 14:35:07.005] ");
    EXPECT_EQ(again, utc);
}

TEST(LineFormat, LineWithoutClockHasNoBlankBeforeTheThreadId) {
    const line_format_t format("cli");
    std::string out;
    // The second nullptr is the time; the first is the filter.
    format.format_line_at(0, 0, line_kind_t::info, 0, "\n", "x", out, nullptr, nullptr, 4242);
    EXPECT_EQ(out, "TIME ---<  4242> cli      | x\n");
}

TEST(LineFormat, LineOfTheCallingThreadAtTheCurrentTime) {
    use_utc();
    timeval before{};
    ::gettimeofday(&before, nullptr);
    std::string out;
    line_format_t("cli").format_line(0, 0, line_kind_t::info, 0, "\n", "Starting", out, nullptr);
    timeval after{};
    ::gettimeofday(&after, nullptr);

    std::string thread;
    // Gives the bracketed id with the blank after it, so the name column can follow directly in
    // the last check.
    line_format_t::write_thread_id(thread, util::get_current_thread_id());
    std::string first;
    std::string last;
    line_format_t::write_timestamp(first, &before);
    line_format_t::write_timestamp(last, &after);
    // Timestamps have a fixed width, so the length of `first` is also that of the stamp in `out`.
    // The line was made between the two clock readings, so its stamp must lie between theirs, ends
    // included.
    const std::string stamp = out.substr(0, first.size());
    EXPECT_GE(stamp, first);
    EXPECT_LE(stamp, last);
    EXPECT_EQ(out.substr(stamp.size()), thread + "cli      | Starting\n");
}
