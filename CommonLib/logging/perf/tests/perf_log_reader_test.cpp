// The reading side of the performance log: records walked from real files (also cut ones),
// payloads decoded into typed arguments with their exact errors, and the bounds-checked
// buffer stream.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/perf/buffer_read_stream.h"
#include "CommonLib/logging/perf/log_event.h"
#include "CommonLib/logging/perf/perf_event.h"
#include "CommonLib/logging/perf/perf_log_reader.h"
#include "CommonLib/logging/perf/tests/perf_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using test_support::bytes_t;
using test_support::payload_t;
using test_support::record_bytes;

class PerfLogReaderTest : public ::testing::Test {
protected:
    std::string path() const { return folder_.path() + "/log.bin"; }
    void write(const std::vector<bytes_t>& records) {
        bytes_t all;
        for (const bytes_t& record : records) {
            all.insert(all.end(), record.begin(), record.end());
        }
        test_support::write_file(path(), all);
    }

private:
    test_support::temp_folder_t folder_{"kavor perf reader"};
};

perf::CPerfEvent decode(const bytes_t& payload, uint64_t tick = 77) {
    perf::record_header_t header;
    header.time = tick;
    header.event_id = 0x203;
    header.length = static_cast<uint32_t>(payload.size());
    return perf::CPerfEvent(header, payload.data(), payload.size());
}

TEST_F(PerfLogReaderTest, EmptyFileHasNoCurrentRecord) {
    write({});
    perf::CPerfLogReader reader(path());
    EXPECT_FALSE(reader.GetCurrentData());
    EXPECT_FALSE(reader.GetCurrentEvent());
    EXPECT_FALSE(reader.ReadNext());
    EXPECT_EQ(reader.GetSize(), 0u);
}

TEST_F(PerfLogReaderTest, WalksEveryRecordAndRewinds) {
    write({record_bytes(10, 0x101, 0xFFFFFFFE, payload_t().i32(3)), record_bytes(20, 0x102, 5, {})});
    perf::CPerfLogReader reader(path());

    auto data = reader.GetCurrentData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->GetHeader().time, 10u);
    EXPECT_EQ(data->GetHeader().event_id, 0x101u);
    EXPECT_EQ(data->GetDataSize(), 5u);
    const auto first = reader.GetCurrentEvent();
    EXPECT_EQ(first->GetThreadHash(), -2);
    EXPECT_EQ(first->GetIntArg(0), 3);
    EXPECT_EQ(reader.GetPosition(), 25u);

    ASSERT_TRUE(reader.ReadNext());
    data = reader.GetCurrentData();
    EXPECT_EQ(data->GetHeader().event_id, 0x102u);
    EXPECT_EQ(data->GetDataPtr(), nullptr);
    EXPECT_EQ(reader.GetCurrentEvent()->GetArgCount(), 0u);
    EXPECT_FALSE(reader.ReadNext());
    EXPECT_FALSE(reader.GetCurrentData());
    // The event taken earlier outlives the reader's moving on.
    EXPECT_EQ(first->GetEventId(), 0x101u);

    reader.Rewind();
    ASSERT_TRUE(reader.GetCurrentData());
    EXPECT_EQ(reader.GetCurrentData()->GetHeader().time, 10u);
    EXPECT_EQ(reader.GetSize(), 45u);
}

TEST_F(PerfLogReaderTest, CutLastRecordIsNeverDelivered) {
    const bytes_t whole = record_bytes(10, 0x101, 1, payload_t().i32(3));
    const bytes_t last = record_bytes(20, 0x103, 1, payload_t().i32(3).i32(4096));
    struct case_t {
        const char* name;
        size_t kept;  // bytes of the last record left in the file
    };
    for (const case_t c : {case_t{"cut header", 7}, case_t{"cut payload", last.size() - 1}}) {
        SCOPED_TRACE(c.name);
        write({whole, bytes_t(last.begin(), last.begin() + static_cast<std::ptrdiff_t>(c.kept))});
        perf::CPerfLogReader reader(path());
        ASSERT_TRUE(reader.GetCurrentData());
        EXPECT_FALSE(reader.ReadNext());
        EXPECT_FALSE(reader.GetCurrentData());
    }
}

// A damaged length field must not make the reader reserve what the file cannot hold.
TEST_F(PerfLogReaderTest, LengthBeyondTheFileEndsTheWalkWithoutReservingIt) {
    bytes_t record = record_bytes(10, 0x101, 1, payload_t().i32(3));
    record[12] = record[13] = record[14] = record[15] = 0xFF;  // 4 GiB - 1 payload bytes
    write({record});
    perf::CPerfLogReader reader(path());
    EXPECT_FALSE(reader.GetCurrentData());
}

TEST_F(PerfLogReaderTest, ReadsWhatTheLogWrote) {
    const std::string log_path = path();
    {
        auto& log = perf::CPerfLog::Instance();
        log.GetFilter().EnableEvent(0x203);
        log.Open(log_path, 1 << 16);
        perf::LogEvent(0x203, 7, uint64_t{1} << 40, -1);
        perf::LogEvent(0x203, perf::CPerfEventArg(std::string("a file")));
        log.GetFilter().Clear();
        log.Close();
    }
    perf::CPerfLogReader reader(log_path);
    auto event = reader.GetCurrentEvent();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->GetThreadHash(), static_cast<int32_t>(perf::current_thread_hash()));
    EXPECT_EQ(event->GetIntArg(0), 7);
    EXPECT_EQ(event->GetFileSizeArg(1), uint64_t{1} << 40);
    EXPECT_EQ(event->GetIntArg(2), -1);
    ASSERT_TRUE(reader.ReadNext());
    EXPECT_EQ(reader.GetCurrentEvent()->GetStringArg(0), "a file");
}

TEST_F(PerfLogReaderTest, MissingFileRaisesTheDeviceError) {
    EXPECT_THROW(perf::CPerfLogReader(path() + ".missing"), std::exception);
}

TEST(PerfEvent, DecodesEveryArgumentType) {
    const perf::CPerfEvent event =
        decode(payload_t().i32(-5).u64(1ull << 33).boolean(2).text("name").time(0x0102030405060708ull));
    ASSERT_EQ(event.GetArgCount(), 5u);
    EXPECT_EQ(event.GetIntArg(0), -5);
    EXPECT_EQ(event.GetFileSizeArg(1), 1ull << 33);
    EXPECT_TRUE(event.GetBoolArg(2));
    EXPECT_EQ(event.GetStringArg(3), "name");
    EXPECT_EQ(util::filetime_to_ticks(event.GetFileTimeArg(4)), 0x0102030405060708ull);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(event.GetArgType(i), static_cast<uint8_t>(i));
    }
}

TEST(PerfEvent, TypedAccessNamesTheIndexTypeAndEvent) {
    const perf::CPerfEvent event = decode(bytes_t{0x00, 0x05, 0x00, 0x00, 0x00, 0x03, 0x78, 0x00});
    EXPECT_EQ(event.GetIntArg(0), 5);
    EXPECT_EQ(event.GetStringArg(1), "x");
    struct case_t {
        std::function<void()> call;
        std::string what;
    };
    const case_t cases[] = {
        {[&] { event.GetStringArg(0); }, "Invalid argument id '0', arg type 'astr', event id '515'."},
        {[&] { event.GetIntArg(1); }, "Invalid argument id '1', arg type 'int', event id '515'."},
        {[&] { event.GetFileSizeArg(0); }, "Invalid argument id '0', arg type 'file size', event id '515'."},
        {[&] { event.GetBoolArg(0); }, "Invalid argument id '0', arg type 'bool', event id '515'."},
        {[&] { event.GetFileTimeArg(2); }, "Invalid argument id '2', arg type 'time', event id '515'."},
        {[&] { event.GetArgType(2); }, "Invalid argument ID '2', total arguments number '2'."},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>(c.call), c.what);
    }
    EXPECT_EQ(event.GetArgType(1), perf::kArgText);
}

TEST(PerfEvent, BadPayloadKeepsTheArgumentsBeforeItAndLogsWhy) {
    struct case_t {
        bytes_t payload;
        size_t args;
        std::string line;       // the error line, empty for none
        std::string exception;  // the text of the exception logged with it
    };
    const case_t cases[] = {
        {{0x03, 0x61, 0x62}, 1, "", ""},  // a text without its zero byte ends with the payload
        {{0x00, 0x05, 0x00},
         0,
         "Failed to parse event arguments, argument id '0', tick '77'.",
         "Failed to read int from buffer : end of buffer read stream, buffer size '3', stream pointer '1'."},
        {{0x07},
         0,
         "Failed to parse event arguments, argument id '0', tick '77'.",
         "Unknown argument type '7', tick '77'."},
        {payload_t().i32(1).raw({0x01, 0x02}), 1,
         "Failed to parse event arguments, argument id '1', tick '77'.",
         "Failed to read fsize from buffer : end of buffer read stream, buffer size '7', stream pointer "
         "'6'."},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.line + " " + c.exception);
        test_support::log_capture_t capture;
        const perf::CPerfEvent event = decode(c.payload);
        EXPECT_EQ(event.GetArgCount(), c.args);
        const std::string log = capture.bodies();
        if (c.line.empty()) {
            EXPECT_EQ(log, "");
        } else {
            EXPECT_NE(log.find("ERR |" + c.line + "\n"), std::string::npos) << log;
            EXPECT_NE(log.find(c.exception), std::string::npos) << log;
        }
    }
    EXPECT_EQ(decode({0x03, 0x61, 0x62}).GetStringArg(0), "ab");
}

TEST(BufferReadStream, EveryReadPastTheEndRaisesWithSizeAndPosition) {
    const uint8_t bytes[] = {1, 2, 3};
    struct case_t {
        std::function<void(perf::CBufferReadStream&)> read;
        std::string what;
    };
    const case_t cases[] = {
        {[](auto& s) { s.ReadInt(); },
         "Failed to read int from buffer : end of buffer read stream, buffer size '3', stream pointer '0'."},
        {[](auto& s) { s.ReadFileSize(); },
         "Failed to read fsize from buffer : end of buffer read stream, buffer size '3', stream pointer "
         "'0'."},
        {[](auto& s) { s.ReadFileTime(); },
         "Failed to read filetime from buffer : end of buffer read stream, buffer size '3', stream pointer "
         "'0'."},
        {[](auto& s) {
             s.ReadString();
             s.ReadByte();
         },
         "Failed to read byte from buffer : end of buffer read stream, buffer size '3'."},
        {[](auto& s) {
             s.ReadString();
             s.ReadInt();
         },
         "Failed to read int from buffer : end of buffer read stream, buffer size '3'."},
        {[](auto& s) {
             s.ReadString();
             s.ReadFileSize();
         },
         "Failed to read fsize from buffer : end of buffer read stream, buffer size '3'."},
        {[](auto& s) {
             s.ReadString();
             s.ReadFileTime();
         },
         "Failed to read filetime from buffer : end of buffer read stream, buffer size '3'."},
        {[](auto& s) {
             s.ReadString();
             s.ReadString();
         },
         "Failed to read string from buffer : end of buffer read stream, buffer size '3'."},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        perf::CBufferReadStream stream(bytes, sizeof bytes);
        EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { c.read(stream); }), c.what);
    }
}

TEST(BufferReadStream, ReadsUnalignedLittleEndianValuesAndStopsTextsAtZero) {
    const uint8_t bytes[] = {0xAA, 0x78, 0x56, 0x34, 0x12, 'h', 'i', 0, 'x'};
    perf::CBufferReadStream stream(bytes, sizeof bytes);
    EXPECT_EQ(stream.ReadByte(), 0xAA);
    EXPECT_EQ(stream.ReadInt(), 0x12345678);
    EXPECT_EQ(stream.ReadString(), "hi");
    EXPECT_FALSE(stream.IsEnd());
    EXPECT_EQ(stream.ReadString(), "x");
    EXPECT_TRUE(stream.IsEnd());
}

}  // namespace
