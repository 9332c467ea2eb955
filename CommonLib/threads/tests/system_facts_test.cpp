/*
 * Checks the readers of system facts: the integer parser, the procfs parser, the memory figures
 * drawn from such files, and the monotonic clock helpers. Files written to a temporary folder
 * allow exact expectations, while the host's own figures are only compared with one another. An
 * error gains a trace line at each level it passes, so the expected texts grow from the inner
 * cause outwards; the memory reader logs such an error as a warning and returns what it has.
 */
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/threads/memory_info.h"
#include "CommonLib/threads/monotonic_time.h"
#include "CommonLib/threads/procfs_file.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using test_support::what_of;

// The stream is a temporary that closes at the end of its statement, so the content is written out
// before the path is returned. Binary mode leaves the line ends as given, and an existing file is
// replaced, which lets a loop reuse one name.
std::string write_file(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

TEST(ParseInteger, AcceptsOnlyDecimalDigits) {
    EXPECT_EQ(util::parse_integer("42"), 42u);
    // The largest 64-bit value still parses; the same number plus one is among the failures below.
    EXPECT_EQ(util::parse_integer("18446744073709551615"), UINT64_MAX);

    const struct {
        std::string text;
        std::string first_line;
    } failures[] = {
        {"", "Invalid argument"},
        {" 42", "Invalid argument"},
        {"-1", "Invalid argument"},
        {"18446744073709551616", "Numerical result out of range"},
        {"99999999999999999999", "Numerical result out of range"},
        {"42 kB", "Only part of the string is parsed as a number. ParsedNumber: [42], String: [42 kB]"},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.text);
        // The trace line quotes the whole input, so an empty string shows up as a pair of empty
        // brackets.
        EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { util::parse_integer(c.text); }),
                  c.first_line + "\n--tr:Failed to parse string as integer. String: [" + c.text + "]");
    }
}

TEST(ParseProcfsFile, SplitsAtFirstColonAndTrims) {
    test_support::temp_folder_t folder("kavor procfs");
    const std::string path = write_file(
        folder.path() + "/cpuinfo", "processor\t: 0\nno colon here\r\na:b:c\n  spaced  :  value \r\n\n:\n");
    // The line without a colon and the blank line give no pair, while a lone colon gives a pair of
    // two empty strings. In "a:b:c" the second colon stays in the value, and the carriage returns
    // are trimmed away.
    const util::procfs_pairs_t expected = {{"processor", "0"}, {"a", "b:c"}, {"spaced", "value"}, {"", ""}};
    EXPECT_EQ(util::parse_procfs_file(path), expected);
    EXPECT_TRUE(util::parse_procfs_file(write_file(folder.path() + "/empty", "")).empty());
}

TEST(ParseProcfsFile, ReadsFilesAroundTheChunkSize) {
    test_support::temp_folder_t folder("kavor procfs");
    // One byte below, at and above 4096, and a whole multiple of it, are the sizes at which a read
    // in chunks could lose or repeat bytes.
    for (const size_t size : {4095, 4096, 4097, 3 * 4096}) {
        SCOPED_TRACE(size);
        // "k:" then filler, with the last byte a marker that must arrive.
        std::string content = "k:" + std::string(size - 3, 'x') + "Z";
        const auto pairs = util::parse_procfs_file(write_file(folder.path() + "/f", content));
        ASSERT_EQ(pairs.size(), 1u);
        // The value is the content without "k:". For 4096 that is 4093 filler bytes and the
        // marker, 4094 in all.
        EXPECT_EQ(pairs[0].second.size(), size - 2);
        EXPECT_EQ(pairs[0].second.back(), 'Z');
    }
}

TEST(ParseProcfsFile, MissingFileNamesThePath) {
    const std::string path = "/nonexistent/meminfo";
    EXPECT_EQ(what_of([&] { util::parse_procfs_file(path); }),
              "No such file or directory\nPOSIX: Failed to open file [" + path +
                  "].\n--tr:Failed to read whole content of the file. Filepath: [" + path +
                  "]\n--tr:Failed to parse Linux ProcFs style file. Filepath: [" + path + "]");
}

TEST(MemoryInfo, ReadsTheThreeFiguresInBytes) {
    test_support::temp_folder_t folder("kavor meminfo");
    test_support::log_capture_t capture;
    const util::SMemoryInfo info = util::get_memory_info(
        write_file(folder.path() + "/meminfo",
                   "MemTotal:     512 kB\nMemFree:  2 kB\nBuffers: 7 kB\nmemavailable: 9 kB\n"));
    // The file's kB are units of 1024 bytes: 512 * 1024 = 524288.
    EXPECT_EQ(info.GetTotal(), 524288u);
    EXPECT_EQ(info.GetFree(), 2048u);
    EXPECT_EQ(info.GetAvailable(), 0u);  // keys are exact: an old kernel's missing line is no error
    EXPECT_EQ(capture.bodies(), "");
}

TEST(MemoryInfo, BadValueKeepsWhatWasReadAndWarns) {
    test_support::temp_folder_t folder("kavor meminfo");
    test_support::log_capture_t capture;
    const util::SMemoryInfo info = util::get_memory_info(
        write_file(folder.path() + "/meminfo", "MemTotal: 4 kB\nMemFree: lots\nMemAvailable: 1 kB\n"));
    EXPECT_EQ(info.GetTotal(), 4096u);
    EXPECT_EQ(info.GetFree(), 0u);
    // Reading stops at the bad line, so the valid MemAvailable line after it is not used and this
    // figure stays 0.
    EXPECT_EQ(info.GetAvailable(), 0u);
    EXPECT_EQ(capture.bodies(),
              "cli      | WARN|Failed to get information about memory\n"
              "cli      | >>  |Invalid argument\n"
              "cli      | >>  |--tr:Failed to parse string as integer. String: [lots]\n");
}

TEST(MemoryInfo, HostFiguresAreConsistent) {
    const util::SMemoryInfo info = util::get_memory_info();
    EXPECT_GT(info.GetTotal(), 0u);
    EXPECT_LE(info.GetFree(), info.GetTotal());
    EXPECT_LE(info.GetAvailable(), info.GetTotal());
    EXPECT_LE(util::get_available_memory_mb(), info.GetTotal() / 1048576);
}

TEST(MonotonicTime, ElapsedSecondsTruncate) {
    // 999999999 ns hold 999 whole milliseconds, which gives 2000 + 999 = 2999; rounding would give
    // 3000.
    EXPECT_EQ(util::timespec_to_ms(2, 999999999), 2999u);
    EXPECT_EQ(util::timespec_to_us(2, 999999999), 2999999u);

    // The stamp is 1999 ms older than a reading; retried until the check itself took less than
    // a millisecond, so the machine's load cannot push it over 2000.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const util::monotonic_time_t now = util::get_monotonic_time();
        util::monotonic_time_t stamp = now;
        // Both fields move back by the same 1999 ms, so the stamp still names one instant in
        // either unit.
        stamp.ms -= 1999;
        stamp.us -= 1999000;
        const uint64_t sec = util::get_monotonic_elapsed_sec(stamp);
        const uint64_t us = util::get_monotonic_elapsed_us(stamp);
        // Measured from the unshifted reading after both calls. Zero means that all readings fell
        // into the same millisecond, so sec is 1999 / 1000 = 1 and us stays below 2000000.
        if (util::get_monotonic_elapsed_ms(now) == 0) {
            EXPECT_EQ(sec, 1u);
            EXPECT_GE(us, 1999000u);
            EXPECT_LT(us, 2000000u);
            return;
        }
    }
    GTEST_SKIP() << "the clock never held still for a millisecond";
}

}  // namespace
