// perf::CPerfLogReader walks the records of a binary performance log file (perf_record.h) one
// at a time; perf::CPerfEventData is one record as read, header and raw payload:
//
//   auto reader = boost::make_shared<perf::CPerfLogReader>(path);   // on the first record
//   for (; reader->GetCurrentData(); reader->ReadNext()) {
//       boost::shared_ptr<perf::CPerfEvent> event = reader->GetCurrentEvent();
//   }
//
// A record cut short by the end of the file ends the walk like the end itself: it is never
// delivered. A payload length larger than the bytes left in the file marks such a cut record
// before any memory is reserved for it. Records and events are shared, immutable objects that
// outlive the reader's moving on. One thread drives a reader; GetSize and GetPosition may be
// asked from another.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/logging/perf/perf_event.h"
#include "CommonLib/logging/perf/perf_record.h"
#include "CommonLib/streams/file_io_dev.h"

namespace perf {

class CPerfEventData {
public:
    using payload_t = std::vector<uint8_t>;

    CPerfEventData(const record_header_t& header, boost::shared_ptr<const payload_t> payload)
        : header_(header), payload_(std::move(payload)) {}

    const record_header_t& GetHeader() const { return header_; }
    const boost::shared_ptr<const payload_t>& GetData() const { return payload_; }
    // Null when the payload is empty.
    const uint8_t* GetDataPtr() const { return payload_->empty() ? nullptr : payload_->data(); }
    uint64_t GetDataSize() const { return payload_->size(); }

private:
    record_header_t header_;
    boost::shared_ptr<const payload_t> payload_;
};

class CPerfLogReader {
public:
    // Opens the existing file read-only (io::file::hosted_file_factory_t; its exception passes
    // unchanged) and reads the first record.
    explicit CPerfLogReader(const std::string& path);
    // Takes an open device (path ""), reads the first record.
    explicit CPerfLogReader(boost::shared_ptr<io::file::file_io_dev_t> device);
    CPerfLogReader(const CPerfLogReader&) = delete;
    CPerfLogReader& operator=(const CPerfLogReader&) = delete;

    // Makes the next record current; false, with no current record, at the end of the file or
    // on a cut record. A device failure raises with the trace line "Failed to parse perf. log.
    // Log path: \"%1\". ".
    bool ReadNext();
    // Back to the first record.
    void Rewind();
    // Empty when there is no current record.
    boost::shared_ptr<CPerfEventData> GetCurrentData() const { return current_; }
    // The current record decoded anew; empty when there is none.
    boost::shared_ptr<CPerfEvent> GetCurrentEvent() const;
    uint64_t GetSize();
    uint64_t GetPosition();

private:
    bool read_record(record_header_t& header, CPerfEventData::payload_t& payload);
    // Up to `size` bytes, fewer only at the end of the file.
    uint64_t read_fully(void* buffer, uint64_t size);

    boost::shared_ptr<io::file::file_io_dev_t> device_;
    std::string path_;
    boost::shared_ptr<CPerfEventData> current_;
    std::mutex lock_;  // held while the device is positioned or read
};

}  // namespace perf
