// perf::CPerfEvent: one performance record (perf_record.h) with its payload decoded into typed
// arguments, asked for by their position in the payload:
//
//   boost::shared_ptr<perf::CPerfEvent> event = reader->GetCurrentEvent();
//   if (event->GetEventId() == 0x204) { const std::string path = event->GetStringArg(1); }
//
// Decoding never raises: a payload with an unknown type code or a value cut short ends the
// arguments there (with the error line "Failed to parse event arguments, argument id '%1',
// tick '%2'." and the exception on the default log section), and the event keeps those decoded
// before. Immutable after construction, so any thread may read it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "CommonLib/logging/perf/perf_record.h"
#include "CommonLib/text/filetime.h"

namespace perf {

class CPerfEvent {
public:
    CPerfEvent(const record_header_t& header, const uint8_t* payload, uint64_t size);

    uint64_t GetTime() const { return time_; }
    uint32_t GetEventId() const { return event_id_; }
    int32_t GetThreadHash() const { return thread_hash_; }
    uint32_t GetPayloadLength() const { return length_; }
    size_t GetArgCount() const { return arg_types_.size(); }

    // The type code (perf_record.h) of argument `index`; beyond the last one raises
    // exc::runtime_exc_t "Invalid argument ID '%1', total arguments number '%2'.".
    uint8_t GetArgType(size_t index) const;
    // Argument `index` when it has that type; otherwise (missing, or of another type) raises
    // exc::runtime_exc_t "Invalid argument id '%1', arg type '%2', event id '%3'." with %2
    // "astr", "time", "bool", "int" or "file size".
    std::string GetStringArg(size_t index) const;
    FILETIME GetFileTimeArg(size_t index) const;
    bool GetBoolArg(size_t index) const;
    int32_t GetIntArg(size_t index) const;
    uint64_t GetFileSizeArg(size_t index) const;

private:
    void decode(const uint8_t* payload, uint64_t size);
    template <typename Table>
    const typename Table::mapped_type& find(const Table& table, size_t index, const char* type) const;

    uint64_t time_;
    uint32_t event_id_;
    uint32_t length_;
    int32_t thread_hash_;
    std::vector<uint8_t> arg_types_;
    std::map<size_t, std::string> strings_;
    std::map<size_t, FILETIME> file_times_;
    std::map<size_t, int32_t> ints_;
    std::map<size_t, uint64_t> file_sizes_;
    std::map<size_t, bool> bools_;
};

}  // namespace perf
