// The text report of a binary performance log, written from real log files: the statistics
// section of a "restoreDiskContent" command with its exact lines, the event list with its
// columns, and the report file's own handling.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/logging/perf/perf_log_text_report.h"
#include "CommonLib/logging/perf/restore_disk_content_statistic.h"
#include "CommonLib/logging/perf/tests/perf_test_support.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using test_support::bytes_t;
using test_support::payload_t;
using test_support::record_bytes;

// 5/3/2024 07:08:09 UTC and five seconds later, as file times.
constexpr uint64_t kStart = 133540960890000000ull;
// File times count steps of 100 ns, so one second is 10,000,000 of them and the two times lie
// exactly five seconds apart. The read speed expected below rests on this distance.
constexpr uint64_t kEnd = kStart + 5 * 10000000ull;
// Thread hash of the thread that logs 0x501. The report shows it in decimal, both as the reader
// thread ID of a section and in the second column of the event list.
constexpr uint32_t kReader = 42;

// Works on one log and one report in a temporary folder. GoogleTest builds a new fixture for each
// test, so no test sees the files of another.
class PerfLogTextReportTest : public ::testing::Test {
protected:
    std::string log_path() const { return folder_.path() + "/perf.bin"; }
    std::string report_path() const { return folder_.path() + "/report.txt"; }
    // Joins the records with nothing between them, as the format has no separators. An empty list
    // still creates the log, with zero bytes, which the tests keep apart from a log that does not
    // exist.
    void write_log(const std::vector<bytes_t>& records) {
        bytes_t all;
        for (const bytes_t& record : records) {
            all.insert(all.end(), record.begin(), record.end());
        }
        test_support::write_file(log_path(), all);
    }
    // Parses the log written before and returns the whole report as text. An exception from the
    // parser passes through to the caller.
    std::string report() {
        perf::ParsePerfLog(log_path(), report_path());
        return test_support::read_file(report_path());
    }
    const std::string& folder() const { return folder_.path(); }

private:
    test_support::temp_folder_t folder_{"kavor perf report"};
};

// The event that opens a command: id 0x401 on thread 1, with the name first and the start time
// second. The tick and the file time are independent clocks, so a test can move one without the
// other.
bytes_t command_enter(uint64_t tick, const std::string& name, uint64_t file_time) {
    return record_bytes(tick, 0x401, 1, payload_t().text(name).time(file_time));
}

// The tick totals come from the events of thread 42 between its first seek at 1000 and its last
// event at 2000, which makes 1000 ticks; the events at 902 and 903 do not count. Seeking takes
// 1250 - 1000 = 250 and reading 1750 - 1250 = 500, so 250 remain as idle time. The speed uses the
// file times instead: 10,485,760 bytes in 5 seconds are 2 MB a second.
TEST_F(PerfLogTextReportTest, WritesTheRestoreSectionThenEveryEvent) {
    // The 0x204 record ties descriptor 7 to its path, which is how the seek and read that carry
    // just the number end up under /data/disk.img. Descriptor 8 has no such record and is listed
    // as n/a. The flush of thread 9 at 2001 must not stretch the reader's total to 1001.
    write_log({
        command_enter(900, "restoreDiskContent", kStart),
        record_bytes(901, 0x405, 1, payload_t().text("disk1").text("disk2")),
        record_bytes(902, 0x501, kReader, {}),
        record_bytes(903, 0x204, kReader, payload_t().i32(7).text("/data/disk.img")),
        record_bytes(1000, 0x101, kReader, payload_t().i32(7).u64(0)),
        record_bytes(1250, 0x102, kReader, payload_t().i32(7)),
        record_bytes(1250, 0x103, kReader, payload_t().i32(7).i32(10485760)),
        record_bytes(1750, 0x104, kReader, payload_t().i32(7)),
        record_bytes(2000, 0x107, kReader, payload_t().i32(8)),  // a file never named
        record_bytes(2001, 0x107, 9, payload_t().i32(7)),        // another thread's
        record_bytes(2100, 0x402, 1, payload_t().text("restoreDiskContent").time(kEnd)),
    });
    // In the event list an int argument is padded to ten characters while a 64-bit size is not,
    // hence "         7|0|" for the seek. The flush gives the n/a file a heading but no figures,
    // as it was neither read nor sought.
    const std::string expected =
        "\n\nNEXT COMMAND: restoreDiskContent\n"
        "    Start time : 5/3/2024 07:08:09\n"
        "    End time : 5/3/2024 07:08:14\n"
        "    Arguments : \n"
        "        disk1\n"
        "        disk2\n"
        "    Backup reader thread ID: 42\n"
        "    Total reader ticks : 1000\n"
        "    Total reader seek ticks : 250 (25% )\n"
        "    Total reader read ticks : 500 (50% )\n"
        "    Total bytes read : 10,485,760\n"
        "    Read speed : 2Mb/s\n"
        "    Total reader idle time  : 250 (25% )\n"
        "    statistic for /data/disk.img\n"
        "        Read ticks : 500 (50% )\n"
        "        Seek ticks : 250 (25% )\n"
        "        Bytes read : 10,485,760\n"
        "    statistic for n/a\n"
        "\n\nALL COMMANDS\n"
        "             900|         1|AGENTCMD_CLICMD_ENTER                        "
        "|restoreDiskContent|5/3/2024 07:08:09|\n"
        "             901|         1|command args                                 |disk1|disk2|\n"
        "             902|        42|reader thread (enter)                        |\n"
        "             903|        42|CreateOrOpen (exit)                          |         "
        "7|/data/disk.img|\n"
        "            1000|        42|seek (enter)                                 |         7|0|\n"
        "            1250|        42|seek (exit)                                  |         7|\n"
        "            1250|        42|read (enter)                                 |         7|  10485760|\n"
        "            1750|        42|read (exit)                                  |         7|\n"
        "            2000|        42|flush (enter)                                |         8|\n"
        "            2001|         9|flush (enter)                                |         7|\n"
        "            2100|         1|AGENTCMD_CLICMD_EXIT                         "
        "|restoreDiskContent|5/3/2024 07:08:14|\n";
    // Compares the entire text, so spacing counts too, such as the blank inside "(25% )" and the
    // two blanks after "idle time".
    EXPECT_EQ(report(), expected);
}

// A command of another name gets no section, just its event. The second record covers the forms an
// argument can take: a negative int, both booleans, the largest 64-bit value, a text and a time.
TEST_F(PerfLogTextReportTest, LogWithoutRestoreCommandListsOnlyTheEvents) {
    // The id 0xFFFFFFF9 has no name and is printed as the number 4294967289; thread 0x1234 becomes
    // 4660. Its tick 1 is smaller than the 900 before it, so the expected text also shows that
    // events keep the order of the file and are not sorted by tick.
    write_log(
        {command_enter(900, "backupDisk", kStart),
         record_bytes(1, 0xFFFFFFF9, 0x1234,
                      payload_t().i32(-3).boolean(1).boolean(0).u64(~0ull).text("a text").time(kStart))});
    EXPECT_EQ(
        report(),
        "\n\nALL COMMANDS\n"
        "             900|         1|AGENTCMD_CLICMD_ENTER                        |backupDisk|5/3/2024 "
        "07:08:09|\n"
        "               1|      4660|4294967289                                   |        -3|true|false|"
        "18446744073709551615|a text|5/3/2024 07:08:09|\n");
}

// The name is matched without regard to case, and the heading prints it in one fixed spelling
// whatever the log holds.
TEST_F(PerfLogTextReportTest, CommandInAnyCaseOpensASectionThatMayLackData) {
    // The reader's records follow the second command, so they belong to that section alone and the
    // first reports reader ID -1. The first section takes its end time from the second command's
    // start, 07:08:14. In the second, a single seek event at 903 gives a span of 903 - 903 = 0
    // ticks, too little for percentages.
    write_log({command_enter(900, "RESTOREDISKCONTENT", kStart),
               command_enter(901, "restorediskcontent", kEnd), record_bytes(902, 0x501, kReader, {}),
               record_bytes(903, 0x101, kReader, payload_t().i32(7).u64(0))});
    const std::string text = report();
    // The second command's opening event closes the first section.
    const std::string first =
        "\n\nNEXT COMMAND: restoreDiskContent\n"
        "    Start time : 5/3/2024 07:08:09\n"
        "    End time : 5/3/2024 07:08:14\n"
        "    Arguments : \n"
        "    Backup reader thread ID: -1\n"
        "WARNING: NOT ENOUGH DATA";
    // Its log ends before any closing event, and one event spans no time.
    const std::string second =
        "\n\nNEXT COMMAND: restoreDiskContent\n"
        "    Start time : 5/3/2024 07:08:14\n"
        "    End time : 5/3/2024 07:08:14\n"
        "    Arguments : \n"
        "    Backup reader thread ID: 42\n"
        "WARNING: NOT ENOUGH DATA"
        "\n\nALL COMMANDS\n";
    // Checks the beginning of the report and leaves out the event lines that follow. If the report
    // is shorter than expected, substr returns what there is and the comparison fails without
    // throwing.
    EXPECT_EQ(text.substr(0, first.size() + second.size()), first + second);
}

// The log holds a single file time, so no seconds passed between start and end, and a speed would
// need a division by zero. The speed line is therefore absent, while the tick figures do not
// depend on it.
TEST_F(PerfLogTextReportTest, SectionWithoutSpeedWhenNoSecondPassed) {
    // One complete seek from 1000 to 1400 is all the reader does: 400 of 400 ticks, or 100%. No
    // 0x204 record names descriptor 7, so its figures go to n/a.
    write_log({command_enter(900, "restoreDiskContent", kStart), record_bytes(902, 0x501, kReader, {}),
               record_bytes(1000, 0x101, kReader, payload_t().i32(7).u64(0)),
               record_bytes(1400, 0x102, kReader, payload_t().i32(7))});
    const std::string text = report();
    // With no read in the log the total of bytes stays blank instead of showing 0, and the file's
    // part leaves out its read and byte lines. The searched text runs on into the next heading to
    // prove that nothing follows the seek line.
    EXPECT_NE(text.find("    Total reader ticks : 400\n"
                        "    Total reader seek ticks : 400 (100% )\n"
                        "    Total reader read ticks : 0 (0% )\n"
                        "    Total bytes read : \n"
                        "    Total reader idle time  : 0 (0% )\n"
                        "    statistic for n/a\n"
                        "        Seek ticks : 400 (100% )\n\n\nALL COMMANDS\n"),
              std::string::npos)
        << text;
}

// An empty log is valid input and yields the heading of the event list with nothing under it.
TEST_F(PerfLogTextReportTest, MakesTheReportFolderAndReplacesAnOldReport) {
    write_log({});
    // Two folder levels are missing here, and one has a space in its name.
    const std::string nested = folder() + "/a b/c/report.txt";
    perf::ParsePerfLog(log_path(), nested);
    EXPECT_EQ(test_support::read_file(nested), "\n\nALL COMMANDS\n");

    // The old content is much longer than the new report, so a file overwritten without being cut
    // would keep a tail of x characters and fail the comparison.
    test_support::write_file(report_path(), std::string(1000, 'x'));
    EXPECT_EQ(report(), "\n\nALL COMMANDS\n");
}

TEST_F(PerfLogTextReportTest, ReportThatCannotBeCreatedRaises) {
    // The log exists and can be parsed, so the error can come from the report file alone.
    write_log({});
    // Not even root may create a file in /proc.
    const std::string unwritable = "/proc/kavor-perf-report.txt";
    const std::string what = test_support::what_of([&] { perf::ParsePerfLog(log_path(), unwritable); });
    // The cause comes first in the message and names the file that could not be opened.
    EXPECT_NE(what.find("POSIX: Failed to open file [" + unwritable + "] for write access."),
              std::string::npos)
        << what;
    // The parser's own trace follows on a new line and names both paths, so the message tells
    // which log was being parsed as well.
    EXPECT_NE(what.find("\n--tr:Failed to initialize performance log parser, source binary log '" +
                        log_path() + "', path to parsed log '" + unwritable + "'."),
              std::string::npos)
        << what;
}

// No log is written beforehand, so opening it is what fails. The trace is the same as for a report
// that cannot be created, since both happen while the parser is set up.
TEST_F(PerfLogTextReportTest, MissingLogRaisesWithTheInitialisationTrace) {
    const std::string what = test_support::what_of([&] { perf::ParsePerfLog(log_path(), report_path()); });
    EXPECT_NE(what.find("--tr:Failed to initialize performance log parser, source binary log '" + log_path() +
                        "', path to parsed log '" + report_path() + "'."),
              std::string::npos)
        << what;
    struct stat info;
    // A failed start must not leave a report behind, not even an empty one, which could pass for
    // the result of a log without events.
    EXPECT_NE(::stat(report_path().c_str(), &info), 0);
}

// 250 of 1000 is exactly 25%. 2 of 3 is 66.67%, which is cut to 66 where rounding would give 67.
// The leading blank and the brackets belong to the result, so callers can append it directly to a
// tick count.
TEST(RestoreDiskContentStatistic, FormatsPercentTruncated) {
    EXPECT_EQ(perf::stat::CRestoreDiskContentStatistic::FormatPercent(250, 1000), " (25% )");
    EXPECT_EQ(perf::stat::CRestoreDiskContentStatistic::FormatPercent(2, 3), " (66% )");
}

}  // namespace
