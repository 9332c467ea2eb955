// The performance log writer on real files: records as the format lays them out, the fixed
// buffer and when it goes to the file, the folder rule for its folder, and its log lines.
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "CommonLib/logging/perf/perf_log_writer.h"
#include "CommonLib/logging/perf/perf_record.h"
#include "CommonLib/logging/perf/tests/perf_test_support.h"
#include "CommonLib/text/process_basics.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using test_support::bytes_t;
using test_support::payload_t;
using test_support::read_file;
using test_support::read_records;

// The start of each log line as the capture returns it here; the expectations add the level mark
// and the message.
const std::string kEmptySection = "         | ";

// Hands out paths in a temporary folder. Writers are local to the test bodies, so their
// destructors flush while the folder member still exists.
class PerfLogWriterTest : public ::testing::Test {
protected:
    PerfLogWriterTest() : folder_("kavor perf writer") {}
    std::string path(const std::string& name) const { return folder_.path() + "/" + name; }

    test_support::temp_folder_t folder_;
};

// The buffer has room for both records, so they reach the file together with the one explicit
// flush. The clock is read before and after the writes to bound the times in the headers.
TEST_F(PerfLogWriterTest, WritesHeaderAndPayloadAsTheFormatSays) {
    const std::string file = path("a.bin");
    perf::CPerfLogWriter writer(file, 1024);
    const uint64_t before = perf::monotonic_ns();
    // A record without arguments has length 0, and a null payload pointer is accepted with it.
    writer.Write(0x42, 0, nullptr);
    const bytes_t payload = payload_t().i32(7);
    writer.Write(0x105, payload.size(), payload.data());
    const uint64_t after = perf::monotonic_ns();
    writer.Flush();

    const auto records = read_records(file);
    ASSERT_EQ(records.size(), 2u);
    // A header takes 20 bytes. The first record is a header alone; the second adds a type byte and
    // a four-byte int, 25 in all.
    EXPECT_EQ(read_file(file).size(), 20u + 25u);
    const uint64_t thread = util::get_current_thread_id();
    // Folded by hand instead of through thread_hash_of, so that the writer is checked against an
    // independent calculation.
    const uint32_t hash = static_cast<uint32_t>(thread) ^ static_cast<uint32_t>(thread >> 32);
    for (const auto& record : records) {
        EXPECT_GE(record.header.time, before);
        EXPECT_LE(record.header.time, after);
        EXPECT_EQ(record.header.thread_hash, hash);
    }
    // Equal times are allowed, because two quick writes may read the same clock value.
    EXPECT_LE(records[0].header.time, records[1].header.time);
    EXPECT_EQ(records[0].header.event_id, 0x42u);
    EXPECT_EQ(records[0].header.length, 0u);
    EXPECT_EQ(records[1].header.event_id, 0x105u);
    // The type byte of an int comes first, then the value with its lowest byte first.
    EXPECT_EQ(records[1].payload, (bytes_t{0x00, 0x07, 0x00, 0x00, 0x00}));
}

// The halves are combined with XOR. A number that fits in 32 bits has a zero high half and stays
// as it is; 0x0000000100000003 gives 1 ^ 3 = 2.
TEST(PerfThreadHash, FoldsTheHighHalfIntoTheLowHalf) {
    EXPECT_EQ(perf::thread_hash_of(0x12345678u), 0x12345678u);
    EXPECT_EQ(perf::thread_hash_of(0x0000000100000003ull), 2u);
    EXPECT_EQ(perf::thread_hash_of(0xFFFFFFFF00000000ull), 0xFFFFFFFFu);
}

// The limit applies to header plus payload and includes the buffer size itself: 20 + 10 = 30 fits,
// 20 + 11 = 31 does not.
TEST_F(PerfLogWriterTest, KeepsRecordsOfTheBufferSizeAndDropsLargerOnes) {
    const std::string file = path("a.bin");
    perf::CPerfLogWriter writer(file, 30);
    const bytes_t eleven(11, 0xAB);
    writer.Write(1, 11, eleven.data());  // 31 bytes: dropped
    EXPECT_EQ(writer.used(), 0u);
    writer.Write(2, 10, eleven.data());  // exactly 30
    // A buffer filled to the last byte is kept as it is; the next record or an explicit flush
    // sends it out.
    EXPECT_EQ(writer.used(), 30u);
    writer.Flush();
    const auto records = read_records(file);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].header.event_id, 2u);
    // Dropping an oversized record is not a failure, and the writer takes the next one as usual.
    EXPECT_FALSE(writer.failed());
}

// Each record takes 20 + 10 = 30 bytes, so two fill the buffer of 60 exactly and the third finds
// no room. The writer then flushes the two and puts the third in the emptied buffer, so no record
// is split between two flushes.
TEST_F(PerfLogWriterTest, FlushesFirstWhenTheRecordDoesNotFitTheFreeSpace) {
    const std::string file = path("a.bin");
    perf::CPerfLogWriter writer(file, 60);
    const bytes_t ten(10, 0x11);
    writer.Write(1, 10, ten.data());
    writer.Write(2, 10, ten.data());
    EXPECT_EQ(read_file(file), "");  // nothing written before the buffer is full
    writer.Write(3, 10, ten.data());
    EXPECT_EQ(read_records(file).size(), 2u);
    EXPECT_EQ(writer.used(), 30u);  // the third record alone, at offset 0
    writer.Flush();
    const auto records = read_records(file);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].header.event_id, 3u);
}

// Four records of 20 bytes would fit in the buffer of 100, so nothing is flushed for lack of
// space: the first two go out by explicit flushes and the third when the block ends and the writer
// is destroyed.
TEST_F(PerfLogWriterTest, AppendsEveryFlushAndTheDestructorFlushesTheRest) {
    const std::string file = path("a.bin");
    {
        perf::CPerfLogWriter writer(file, 100);
        writer.Write(1, 0, nullptr);
        writer.Flush();
        writer.Write(2, 0, nullptr);
        writer.Flush();
        writer.Write(3, 0, nullptr);
    }
    // A second writer on the same path must continue the file and not cut it, or the first three
    // records would be gone.
    perf::CPerfLogWriter again(file, 100);
    again.Write(4, 0, nullptr);
    again.Flush();
    const auto records = read_records(file);
    ASSERT_EQ(records.size(), 4u);
    // Ids 1 to 4 in sequence, together with the count of four, show that nothing was lost,
    // repeated or reordered.
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(records[i].header.event_id, i + 1);
    }
}

// Even a record without payload needs 20 bytes, so with a buffer of 0 each one counts as too large
// and is dropped. The flush then has nothing to write, and the writer does not count as failed.
TEST_F(PerfLogWriterTest, BufferOfSizeZeroRecordsNothing) {
    const std::string file = path("a.bin");
    perf::CPerfLogWriter writer(file, 0);
    writer.Write(1, 0, nullptr);
    writer.Flush();
    EXPECT_EQ(read_file(file), "");
    EXPECT_FALSE(writer.failed());
}

TEST_F(PerfLogWriterTest, MakesItsFolderWithParentsAndSaysWhereItWrites) {
    // Must exist before the writer, because the path is logged during construction.
    test_support::log_capture_t capture;
    const std::string file = path("one/two/a.bin");
    perf::CPerfLogWriter writer(file, 64);
    EXPECT_EQ(capture.bodies(), kEmptySection + "Performance logger path: [" + file + "]\n");
    struct stat record {};
    // Nothing has been written or flushed yet, so it is the constructor that made both folder
    // levels.
    EXPECT_EQ(::stat(path("one/two").c_str(), &record), 0);
    EXPECT_TRUE(S_ISDIR(record.st_mode));
    EXPECT_EQ(writer.path(), file);
}

// A regular file stands where a parent folder is needed, so the folder cannot be created. This
// throws from the constructor, unlike a folder that exists but is refused, which shows up at the
// first flush.
TEST_F(PerfLogWriterTest, FolderThatCannotBeMadeEndsTheConstruction) {
    test_support::write_file(path("plain"), std::string("x"));
    EXPECT_THROW(perf::CPerfLogWriter(path("plain/sub/a.bin"), 64), std::exception);
}

TEST_F(PerfLogWriterTest, CreatesTheFileWithMode0664WithoutFollowingALink) {
    // umask can be read only by setting it, so it is set to 0 for a moment and put back at once.
    // The mask belongs to the whole process, so no file should be created in between.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    perf::CPerfLogWriter writer(path("a.bin"), 64);
    writer.Write(1, 0, nullptr);
    writer.Flush();
    struct stat record {};
    ASSERT_EQ(::stat(path("a.bin").c_str(), &record), 0);
    // The mask of the process still applies: with 0022 the file ends up with 0644.
    EXPECT_EQ(record.st_mode & 0777, 0664u & ~mask);

    // A link planted where the file goes is not followed; the buffer is lost, the writer goes on.
    test_support::write_file(path("target"), std::string("mine"));
    ASSERT_EQ(::symlink(path("target").c_str(), path("b.bin").c_str()), 0);
    // Built before the capture starts, so the line with the path stays out of the captured text
    // and the error is expected at position 0.
    perf::CPerfLogWriter linked(path("b.bin"), 64);
    test_support::log_capture_t capture;
    linked.Write(1, 0, nullptr);
    linked.Flush();
    EXPECT_EQ(read_file(path("target")), "mine");
    EXPECT_EQ(capture.bodies().find(
                  kEmptySection + "ERR |Unable to flush performance log data. Perflog buffer will be erased, "
                                  "data will be lost\n"),
              0u);
    // One lost flush does not switch the writer off, in contrast to a refused folder or an empty
    // path. The buffer is emptied all the same, so the same records are not tried again.
    EXPECT_FALSE(linked.failed());
    EXPECT_EQ(linked.used(), 0u);
}

// A folder others can write to, or a link in place of the folder, could let another user swap
// the file: the writer refuses it for good, writing nothing there.
TEST_F(PerfLogWriterTest, RefusesAFolderOthersCouldChange) {
    ASSERT_EQ(::mkdir(path("open").c_str(), 0700), 0);
    // mkdir cuts its mode by the umask and chmod does not, so the folder is certain to be open to
    // others whatever mask the tests run with.
    ASSERT_EQ(::chmod(path("open").c_str(), 0777), 0);
    // The target of the link is itself closed to others, so the link is the one reason to refuse
    // it.
    ASSERT_EQ(::mkdir(path("real").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(path("real").c_str(), path("link").c_str()), 0);
    struct Case {
        const char* folder;
        const char* check;
    };
    const Case cases[] = {{"open", "open"}, {"link", "link"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string file = path(c.folder) + "/a.bin";
        // Construction succeeds even for these folders; the check that refuses them acts at the
        // flush.
        perf::CPerfLogWriter writer(file, 64);
        test_support::log_capture_t capture;
        writer.Write(1, 0, nullptr);
        writer.Flush();
        EXPECT_EQ(
            capture.bodies().find(kEmptySection + "ERR |Performance logger failed to create directory\n" +
                                  kEmptySection + ">>  |Alternative log folder [" + path(c.check) +
                                  "] is not a directory of this user closed to others.\n"),
            0u)
            << capture.bodies();
        // The failure is permanent: the second write below is not even buffered, so used() stays
        // 0.
        EXPECT_TRUE(writer.failed());
        writer.Write(2, 0, nullptr);
        writer.Flush();
        EXPECT_EQ(writer.used(), 0u);
        struct stat record {};
        // lstat does not follow a link at the last part of the path, so a dangling link would
        // count as something created too. For the second case the path leads through the link,
        // which also shows that the real folder stayed empty.
        EXPECT_NE(::lstat(file.c_str(), &record), 0);
    }
}

// The constructor accepts an empty path, and the error comes with the first flush that has
// something to write. The second round must add no line: the captured text is the same afterwards,
// so the message appears once and not at each flush.
TEST_F(PerfLogWriterTest, EmptyPathFailsTheFirstFlush) {
    perf::CPerfLogWriter writer("", 64);
    writer.Write(1, 0, nullptr);
    test_support::log_capture_t capture;
    writer.Flush();
    EXPECT_EQ(capture.bodies(), kEmptySection + "ERR |Performance logger filepath is empty\n");
    EXPECT_TRUE(writer.failed());
    writer.Write(2, 0, nullptr);
    writer.Flush();
    EXPECT_EQ(capture.bodies(), kEmptySection + "ERR |Performance logger filepath is empty\n");
}

TEST(BuildPerfLogPath, NamesTheFileAfterTheLogProcessAndLocalMinute) {
    // Builds the path from the C library alone: process id and local time as day, month, year,
    // "T", hour and minute. 07:08 on 5 March 2024 gives 05032024T0708.
    auto expected = [](time_t now) {
        struct tm local {};
        ::localtime_r(&now, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%d%m%YT%H%M", &local);
        return "/tmp/KavorBackup/PerfData/Agent." + std::to_string(::getpid()) + "." + stamp + ".bin";
    };
    const time_t before = ::time(nullptr);
    const std::string path = perf::BuildPerfLogPath("Agent");
    const time_t after = ::time(nullptr);
    // The minute may change while the path is built, so the name for the time before or after the
    // call is accepted.
    EXPECT_TRUE(path == expected(before) || path == expected(after)) << path;
}

}  // namespace
