// What the performance log tests share: the records of a log file split by the format alone
// (so the writer is checked against the format, not against the reader), payload bytes built
// argument by argument, and a fixture that gives the process-wide log a file of its own and
// leaves it closed with an empty filter.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/logging/perf/perf_log.h"
#include "CommonLib/logging/perf/perf_record.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace test_support {

using bytes_t = std::vector<uint8_t>;

// The whole-text forms are in file_text.h.
inline void write_file(const std::string& path, const bytes_t& content) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

struct raw_record_t {
    perf::record_header_t header;
    bytes_t payload;
};

// The records of `path`; a cut record at the end fails the test.
inline std::vector<raw_record_t> read_records(const std::string& path) {
    const std::string data = read_file(path);
    std::vector<raw_record_t> records;
    size_t offset = 0;
    while (offset < data.size()) {
        if (data.size() - offset < perf::kRecordHeaderSize) {
            ADD_FAILURE() << "cut header at offset " << offset;
            break;
        }
        raw_record_t record;
        record.header = perf::load_header(reinterpret_cast<const uint8_t*>(data.data() + offset));
        offset += perf::kRecordHeaderSize;
        if (data.size() - offset < record.header.length) {
            ADD_FAILURE() << "cut payload at offset " << offset;
            break;
        }
        record.payload.assign(data.begin() + static_cast<std::ptrdiff_t>(offset),
                              data.begin() + static_cast<std::ptrdiff_t>(offset + record.header.length));
        offset += record.header.length;
        records.push_back(record);
    }
    return records;
}

// Payload bytes, one typed argument after the other.
class payload_t {
public:
    payload_t& i32(int32_t value) {
        bytes_.push_back(perf::kArgInt);
        put(static_cast<uint32_t>(value), 4);
        return *this;
    }
    payload_t& u64(uint64_t value) {
        bytes_.push_back(perf::kArgFileSize);
        put(value, 8);
        return *this;
    }
    payload_t& boolean(int32_t value) {
        bytes_.push_back(perf::kArgBool);
        put(static_cast<uint32_t>(value), 4);
        return *this;
    }
    payload_t& text(const std::string& value) {
        bytes_.push_back(perf::kArgText);
        bytes_.insert(bytes_.end(), value.begin(), value.end());
        bytes_.push_back(0);
        return *this;
    }
    payload_t& time(uint64_t ticks) {
        bytes_.push_back(perf::kArgFileTime);
        put(ticks, 8);
        return *this;
    }
    payload_t& raw(const bytes_t& bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    const bytes_t& bytes() const { return bytes_; }
    operator const bytes_t&() const { return bytes_; }

private:
    void put(uint64_t value, int width) {
        for (int i = 0; i < width; ++i) {
            bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    }
    bytes_t bytes_;
};

// A record as a file holds it.
inline bytes_t record_bytes(uint64_t time, uint32_t id, uint32_t thread_hash, const bytes_t& payload) {
    perf::record_header_t header;
    header.time = time;
    header.event_id = id;
    header.length = static_cast<uint32_t>(payload.size());
    header.thread_hash = thread_hash;
    bytes_t bytes(perf::kRecordHeaderSize);
    perf::store_header(header, bytes.data());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

// The process-wide log opened on a file of the test's own folder, with an empty filter; closed
// and emptied again at the end.
class PerfLogTest : public ::testing::Test {
protected:
    PerfLogTest() : folder_("kavor perf") {}
    void SetUp() override { perf::CPerfLog::Instance().GetFilter().Clear(); }
    void TearDown() override {
        perf::CPerfLog::Instance().GetFilter().Clear();
        perf::CPerfLog::Instance().Close();
    }

    perf::CPerfLog& log() { return perf::CPerfLog::Instance(); }
    perf::CPerfEventFilter& filter() { return log().GetFilter(); }
    const std::string& folder() const { return folder_.path(); }
    std::string log_path() const { return folder_.path() + "/perf.bin"; }
    void open_log(uint64_t buffer_size = 1 << 20) { log().Open(log_path(), buffer_size); }
    // Flushes, then the records so far.
    std::vector<raw_record_t> flushed_records() {
        log().Flush();
        return read_records(log_path());
    }

private:
    temp_folder_t folder_;
};

}  // namespace test_support
