/*
 * Walks a log file record by record, keeping the latest complete one as a shared object. Both
 * constructors and Rewind go through ReadNext, which has read_record fetch header and payload into
 * fresh storage and then replaces the current record or clears it. Device access in read_record
 * and the size and position queries share one lock, so a query does not fall between the steps of
 * a read.
 */
#include "CommonLib/logging/perf/perf_log_reader.h"

#include <exception>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/streams/file_create_mode.h"
#include "CommonLib/streams/hosted_file_factory.h"

namespace perf {

namespace {

boost::shared_ptr<io::file::file_io_dev_t> open_read_only(const std::string& path) {
    io::file::hosted_file_factory_t factory;
    return factory.create_file_dev(path, true, EOpenExisting, {});
}

}  // namespace

CPerfLogReader::CPerfLogReader(const std::string& path) : path_(path) {
    device_ = open_read_only(path);
    ReadNext();
}

CPerfLogReader::CPerfLogReader(boost::shared_ptr<io::file::file_io_dev_t> device)
    : device_(std::move(device)) {
    ReadNext();
}

bool CPerfLogReader::ReadNext() {
    auto payload = boost::make_shared<CPerfEventData::payload_t>();
    record_header_t header;
    if (read_record(header, *payload)) {
        current_ = boost::make_shared<CPerfEventData>(header, std::move(payload));
        return true;
    }
    current_.reset();
    return false;
}

void CPerfLogReader::Rewind() {
    device_->seek(0, 0);
    ReadNext();
}

boost::shared_ptr<CPerfEvent> CPerfLogReader::GetCurrentEvent() const {
    const boost::shared_ptr<CPerfEventData> data = current_;
    if (!data) {
        return {};
    }
    return boost::make_shared<CPerfEvent>(data->GetHeader(), data->GetDataPtr(), data->GetDataSize());
}

uint64_t CPerfLogReader::GetSize() {
    std::lock_guard<std::mutex> lock(lock_);
    return device_->get_size();
}

// After a delivered record this is the offset just past it, since the whole record has been
// consumed.
uint64_t CPerfLogReader::GetPosition() {
    std::lock_guard<std::mutex> lock(lock_);
    return device_->seek(0, 1);
}

bool CPerfLogReader::read_record(record_header_t& header, CPerfEventData::payload_t& payload) {
    std::lock_guard<std::mutex> lock(lock_);
    try {
        const uint64_t position = device_->seek(0, 1);
        const uint64_t size = device_->get_size();
        if (position >= size) {
            current_.reset();
            return false;
        }
        uint8_t raw[kRecordHeaderSize];
        if (read_fully(raw, kRecordHeaderSize) < kRecordHeaderSize) {
            return false;
        }
        header = load_header(raw);
        // A length beyond the file's end is a cut (or damaged) record: nothing is reserved.
        if (header.length > size - position - kRecordHeaderSize) {
            return false;
        }
        // A length of 0 is a complete record: the payload stays empty and read_fully returns 0,
        // which matches.
        payload.resize(header.length);
        return read_fully(payload.data(), header.length) == header.length;
    } catch (const std::exception& e) {
        // The path in the trace is empty for a reader built on a device.
        exc::rethrow_with_trace("Failed to parse perf. log. Log path: \"%1\". ", path_, e);
    }
}

uint64_t CPerfLogReader::read_fully(void* buffer, uint64_t size) {
    uint64_t done = 0;
    while (done < size) {
        // A device read may deliver less than asked: for 10 bytes, a first read of 6 leaves 4 to
        // fetch at offset 6. Only a read of 0 ends the loop early.
        const uint64_t got = device_->read(static_cast<uint8_t*>(buffer) + done, size - done);
        if (got == 0) {
            break;
        }
        done += got;
    }
    return done;
}

}  // namespace perf
