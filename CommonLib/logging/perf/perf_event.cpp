/*
 * Decodes a record's payload once, in the constructor, and then answers typed questions about its
 * arguments. Each value goes into the map of its type under its position in the payload, and
 * arg_types_ holds the type codes in the same order. An int followed by a text gives ints_[0] and
 * strings_[1], so GetIntArg(1) raises.
 */
#include "CommonLib/logging/perf/perf_event.h"

#include <exception>

#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_exception.h"
#include "CommonLib/logging/perf/buffer_read_stream.h"

namespace perf {

CPerfEvent::CPerfEvent(const record_header_t& header, const uint8_t* payload, uint64_t size)
    : time_(header.time),
      event_id_(header.event_id),
      length_(header.length),
      thread_hash_(static_cast<int32_t>(header.thread_hash)) {
    decode(payload, size);
}

void CPerfEvent::decode(const uint8_t* payload, uint64_t size) {
    CBufferReadStream stream(payload, size);
    try {
        while (!stream.IsEnd()) {
            const uint8_t type = stream.ReadByte();
            // The position the argument will have once its type is appended below; it is the key
            // in whichever map receives the value.
            const size_t index = arg_types_.size();
            switch (type) {
                case kArgInt:
                    ints_[index] = stream.ReadInt();
                    break;
                case kArgFileSize:
                    file_sizes_[index] = stream.ReadFileSize();
                    break;
                case kArgBool:
                    bools_[index] = stream.ReadInt() != 0;
                    break;
                case kArgText:
                    strings_[index] = stream.ReadString();
                    break;
                case kArgFileTime:
                    file_times_[index] = stream.ReadFileTime();
                    break;
                default:
                    // An unknown type has no known length, so the start of the next argument
                    // cannot be found and decoding has to stop here.
                    throw exc::runtime_exc_t("Unknown argument type '%1', tick '%2'.",
                                             static_cast<unsigned>(type), time_);
            }
            // Appended only after the value was read, so GetArgCount leaves out an argument that
            // was cut short, and the size logged below is the position of the one that failed.
            arg_types_.push_back(type);
        }
    } catch (const std::exception& e) {
        logging::log_exception(
            format_message_keeping_errno("Failed to parse event arguments, argument id '%1', tick '%2'.",
                                         arg_types_.size(), time_),
            e);
    }
}

uint8_t CPerfEvent::GetArgType(size_t index) const {
    if (index >= arg_types_.size()) {
        throw exc::runtime_exc_t("Invalid argument ID '%1', total arguments number '%2'.", index,
                                 arg_types_.size());
    }
    return arg_types_[index];
}

template <typename Table>
const typename Table::mapped_type& CPerfEvent::find(const Table& table, size_t index,
                                                    const char* type) const {
    // Looks in one type's map only, so a wrong type and a position past the end both show up as a
    // missing key.
    const auto found = table.find(index);
    if (found == table.end()) {
        throw exc::runtime_exc_t("Invalid argument id '%1', arg type '%2', event id '%3'.", index, type,
                                 event_id_);
    }
    return found->second;
}

std::string CPerfEvent::GetStringArg(size_t index) const {
    return find(strings_, index, "astr");
}
FILETIME CPerfEvent::GetFileTimeArg(size_t index) const {
    return find(file_times_, index, "time");
}
bool CPerfEvent::GetBoolArg(size_t index) const {
    return find(bools_, index, "bool");
}
int32_t CPerfEvent::GetIntArg(size_t index) const {
    return find(ints_, index, "int");
}
uint64_t CPerfEvent::GetFileSizeArg(size_t index) const {
    return find(file_sizes_, index, "file size");
}

}  // namespace perf
