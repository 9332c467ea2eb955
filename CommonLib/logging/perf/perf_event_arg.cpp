/*
 * Holds one event argument and exposes it as a length and a pointer to raw bytes, so the payload
 * builder can copy it without regard to its type.
 */
#include "CommonLib/logging/perf/perf_event_arg.h"

#include <utility>

#include "CommonLib/logging/perf/perf_record.h"

namespace perf {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the payload bytes are the values in memory");

CPerfEventArg::CPerfEventArg(std::string text) : type_(kArgText), text_(std::move(text)) {}

CPerfEventArg::CPerfEventArg(int32_t value) : type_(kArgInt), int_(value) {}

CPerfEventArg::CPerfEventArg(uint64_t value) : type_(kArgFileSize), wide_(value) {}

CPerfEventArg::CPerfEventArg(const FILETIME& time)
    : type_(kArgFileTime), wide_(util::filetime_to_ticks(time)) {}

uint64_t CPerfEventArg::GetSize() const {
    switch (type_) {
        case kArgInt:
            return sizeof int_;
        case kArgText:
            // Counts the terminating zero that c_str() supplies: "ab" takes 3 bytes, an empty text
            // 1.
            return text_.size() + 1;
        // File size and file time share wide_, 8 bytes each.
        default:
            return sizeof wide_;
    }
}

const void* CPerfEventArg::GetData() const {
    switch (type_) {
        case kArgInt:
            return &int_;
        case kArgText:
            return text_.c_str();
        default:
            return &wide_;
    }
}

}  // namespace perf
