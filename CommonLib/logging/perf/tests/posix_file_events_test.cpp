// The performance events of the POSIX file object, read back from a real log file: which
// operation logs which ids with which arguments, the no-events files, the switches fixed at
// construction and the flushes every MaxRwFlushCntr reads and writes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/config/agent_options.h"
#include "CommonLib/logging/perf/log_event.h"
#include "CommonLib/logging/perf/tests/perf_test_support.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/posix_file.h"

namespace {

using test_support::bytes_t;
using test_support::payload_t;
using test_support::PerfLogTest;

// An event reduced to what the tests can predict. Time and thread hash differ from run to run and
// are left out, so whole lists can be compared with ==.
struct event_t {
    uint32_t id;
    bytes_t payload;
    bool operator==(const event_t& other) const { return id == other.id && payload == other.payload; }
};

// GoogleTest uses this to print the lists when a comparison fails, and finds it because it stands
// in the namespace of event_t.
std::ostream& operator<<(std::ostream& out, const event_t& event) {
    out << std::hex << "0x" << event.id << " [";
    for (uint8_t byte : event.payload) {
        // Without the cast a uint8_t would be printed as a character and not as a number.
        out << " " << static_cast<int>(byte);
    }
    // std::hex stays set on a stream, so decimal output is restored for whatever is printed next.
    return out << " ]" << std::dec;
}

class PosixFileEventsTest : public PerfLogTest {
protected:
    std::string data_path() const { return folder() + "/data file"; }
    // The events logged so far, as ids and payloads.
    std::vector<event_t> events() {
        // Each call flushes the log and reads the file from its start, so the result holds all
        // events so far and not just those since the last call.
        std::vector<event_t> result;
        for (const auto& record : flushed_records()) {
            result.push_back({record.header.event_id, record.payload});
        }
        return result;
    }
};

// The expected list grows next to the operations, so the order of the events is checked along with
// their content. The groups are enabled before the file is created, because a file keeps the
// switches it found at its construction.
TEST_F(PosixFileEventsTest, EachOperationLogsItsEventsAroundItself) {
    filter().EnableGroup(0x100);
    filter().EnableGroup(0x200);
    open_log();
    std::vector<event_t> expected;
    // Declared outside the block because the close events are expected after the file object is
    // gone.
    int fd = 0;
    {
        posix::file_open_params_t params;
        params.disposition = 4;
        params.access = 6;
        const posix::posix_file_ptr_t file = posix::posix_file_t::CreateFile(data_path(), params);
        fd = file->get_fd();
        // The event before the open can carry just the path, as there is no descriptor yet; the
        // one after it has both.
        expected.push_back({0x203, payload_t().text(data_path())});
        expected.push_back({0x204, payload_t().i32(fd).text(data_path())});

        file->write(4, "abcd");
        expected.push_back({0x105, payload_t().i32(fd).i32(4)});
        expected.push_back({0x106, payload_t().i32(fd)});
        // A write of no bytes is still an operation and logs both of its events.
        file->write(0, "");
        expected.push_back({0x105, payload_t().i32(fd).i32(0)});
        expected.push_back({0x106, payload_t().i32(fd)});

        // The event holds the distance asked for and not the new position: from 4 the file moves
        // to 2, while the payload is -2 as an unsigned 64-bit value.
        file->move_pos(-2);
        expected.push_back({0x101, payload_t().i32(fd).u64(static_cast<uint64_t>(-2))});
        expected.push_back({0x102, payload_t().i32(fd)});
        // From position 2 this would lead to -8, which the system refuses. The first event is
        // already logged by then, so a reader of the log must expect an enter without an exit.
        EXPECT_THROW(file->move_pos(-10), posix::errno_exc_t);  // before the start: no "after" event
        expected.push_back({0x101, payload_t().i32(fd).u64(static_cast<uint64_t>(-10))});
        file->get_pos();
        file->seek(0, SEEK_SET);  // neither logs
        file->set_pos(1);
        expected.push_back({0x101, payload_t().i32(fd).u64(1)});
        expected.push_back({0x102, payload_t().i32(fd)});

        char buffer[8];
        // From position 1 of a four-byte file three bytes are left. The event holds the 8 bytes
        // requested, not the 3 received.
        EXPECT_EQ(file->read(buffer, sizeof buffer), 3u);
        expected.push_back({0x103, payload_t().i32(fd).i32(8)});
        expected.push_back({0x104, payload_t().i32(fd)});

        file->set_size(2);
        expected.push_back({0x109, payload_t().i32(fd).u64(2)});
        expected.push_back({0x10A, payload_t().i32(fd)});
        file->flush();
        expected.push_back({0x107, payload_t().i32(fd)});
        expected.push_back({0x108, payload_t().i32(fd)});
    }
    // The last pointer to the file went with the block, so the descriptor was closed there and
    // logged the pair around it.
    expected.push_back({0x205, payload_t().i32(fd)});
    expected.push_back({0x206, payload_t().i32(fd)});
    filter().Clear();
    EXPECT_EQ(events(), expected);
}

// With group 0x200 off, the open itself leaves no trace and the rewind to 0 is all that is logged.
TEST_F(PosixFileEventsTest, CreateRewindsWithASeekEvent) {
    filter().EnableGroup(0x100);
    open_log();
    const posix::posix_file_ptr_t file = posix::posix_file_t::Create(data_path(), 0, true);
    const std::vector<event_t> expected = {{0x101, payload_t().i32(file->get_fd()).u64(0)},
                                           {0x102, payload_t().i32(file->get_fd())}};
    filter().Clear();
    EXPECT_EQ(events(), expected);
}

TEST_F(PosixFileEventsTest, FilesWithoutEventsAndFilesMadeBeforeTheFilterLogNone) {
    test_support::write_file(data_path(), std::string("abc"));
    // The filter is still empty here, so this file stays silent even though both groups are
    // enabled before it is used.
    const posix::posix_file_ptr_t before = posix::posix_file_t::OpenForReadWrite(data_path());
    filter().EnableGroup(0x100);
    filter().EnableGroup(0x200);
    open_log();
    // Two ways to ask for a file without events, the argument here and the flag in the open
    // parameters below. Both files are opened while group 0x200 is on, so their open events must
    // be missing as well.
    const posix::posix_file_ptr_t quiet = posix::posix_file_t::CreateOrOpen(data_path(), true);
    posix::file_open_params_t params;
    params.flags = posix::posix_file_t::kFlagNoEvents;
    const posix::posix_file_ptr_t quiet_too = posix::posix_file_t::CreateFile(data_path(), params);
    for (const posix::posix_file_ptr_t& file : {before, quiet, quiet_too}) {
        char buffer[4];
        file->set_pos(0);
        file->read(buffer, sizeof buffer);
    }
    quiet->write(1, "x");
    quiet->flush();
    EXPECT_EQ(events(), std::vector<event_t>{});
}

// With MaxRwFlushCntr 2 the counter runs 0, 1, 2 and the fourth logged read finds it above 2:
// that read flushes the log (its own enter event included) and starts the count again.
TEST_F(PosixFileEventsTest, EverySoManyReadsFlushTheLog) {
    test_support::write_file(folder() + "/KavorAgentConfig", std::string("MaxRwFlushCntr = 2\n"));
    CAgentOptions::Instance().LoadFrom(folder() + "/KavorAgentConfig");
    test_support::write_file(data_path(), std::string("abcdef"));
    // Just the event before a read is enabled, so one read makes one record and the counts below
    // are numbers of reads.
    filter().EnableEvent(0x103);
    open_log();
    const posix::posix_file_ptr_t file = posix::posix_file_t::OpenForRead(data_path());
    // The new limit is loaded after the file was opened. The flush still comes at the fourth read,
    // which shows that the file keeps the limit of 2 from its construction.
    test_support::write_file(folder() + "/KavorAgentConfig", std::string("MaxRwFlushCntr = 1000\n"));
    CAgentOptions::Instance().LoadFrom(folder() + "/KavorAgentConfig");
    char byte;
    for (int i = 0; i < 3; ++i) {
        file->read(&byte, 1);
    }
    // Reads the file directly, since flushed_records would flush the log itself and hide what is
    // tested.
    EXPECT_EQ(test_support::read_records(log_path()).size(), 0u);
    file->read(&byte, 1);
    EXPECT_EQ(test_support::read_records(log_path()).size(), 4u);
    for (int i = 0; i < 3; ++i) {
        file->read(&byte, 1);
    }
    // Reads five to seven take the counter through 0, 1 and 2 again, so their records are still in
    // the buffer.
    EXPECT_EQ(test_support::read_records(log_path()).size(), 4u);
}

// The event before the call names the source descriptor first and the target second, followed by
// the two offsets and the length; the one after it names the target alone.
TEST_F(PosixFileEventsTest, CloneRangeLogsBothDescriptorsOffsetsAndLength) {
    filter().EnableEvent(0x10E);
    filter().EnableEvent(0x10F);
    open_log();
    test_support::write_file(data_path(), std::string(4096, 'x'));
    const posix::posix_file_ptr_t source = posix::posix_file_t::OpenForRead(data_path());
    const posix::posix_file_ptr_t target = posix::posix_file_t::CreateOrOpen(folder() + "/copy");
    // Sharing extents depends on the file system of the temporary folder, so the test accepts both
    // outcomes and notes which one occurred.
    bool cloned = true;
    try {
        target->CloneRangeFrom(0, *source, 0, 4096);
    } catch (const std::exception&) {
        cloned = false;  // this file system shares no extents
    }
    std::vector<event_t> expected = {
        {0x10E, payload_t().i32(source->get_fd()).i32(target->get_fd()).u64(0).u64(0).u64(4096)}};
    // A clone that throws leaves its first event without a second, like the failed move_pos above.
    if (cloned) {
        expected.push_back({0x10F, payload_t().i32(target->get_fd())});
    }
    filter().Clear();
    EXPECT_EQ(events(), expected);
}

}  // namespace
