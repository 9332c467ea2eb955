/*
 * Builds the payload bytes of one event record and hands them to the process-wide log. Plain
 * numbers are packed into a small stack buffer, while CPerfEventArg objects go through
 * SerializeEventArgs, which allocates a buffer of the exact size. Both paths write a type byte and
 * then the value for each argument. The filter test sits in the LogEvent overloads, so
 * SerializeEventArgs records whatever id it is given.
 */
#include "CommonLib/logging/perf/log_event.h"

#include <cstring>

#include "CommonLib/logging/perf/perf_log.h"
#include "CommonLib/logging/perf/perf_record.h"

namespace perf {
namespace {

bool enabled(uint32_t id) {
    return CPerfLog::Instance().GetFilter().IsEventEnabled(id);
}

// Appends one fixed-size argument to a stack payload.
struct packer_t {
    // The puts do not check the room left. The longest form, int, size, int, takes 5 + 9 + 5 = 19
    // of the 32 bytes; recount when adding an overload.
    uint8_t bytes[32];
    uint32_t size = 0;

    void put_int(int32_t value) {
        bytes[size] = kArgInt;
        detail::put_le32(bytes + size + 1, static_cast<uint32_t>(value));
        size += 5;
    }
    void put_size(uint64_t value) {
        bytes[size] = kArgFileSize;
        detail::put_le64(bytes + size + 1, value);
        size += 9;
    }
    void write(uint32_t id) const { CPerfLog::Instance().Write(id, size, bytes); }
};

}  // namespace

void LogEvent(uint32_t id) {
    if (enabled(id)) {
        CPerfLog::Instance().Write(id, 0, nullptr);
    }
}

void LogEvent(uint32_t id, int32_t a) {
    if (enabled(id)) {
        packer_t p;
        p.put_int(a);
        p.write(id);
    }
}

void LogEvent(uint32_t id, int32_t a, uint64_t b) {
    if (enabled(id)) {
        packer_t p;
        p.put_int(a);
        p.put_size(b);
        p.write(id);
    }
}

// The static type of the second number chooses between this 10-byte form and the 14-byte one.
void LogEvent(uint32_t id, int32_t a, int32_t b) {
    if (enabled(id)) {
        packer_t p;
        p.put_int(a);
        p.put_int(b);
        p.write(id);
    }
}

void LogEvent(uint32_t id, int32_t a, uint64_t b, int32_t c) {
    if (enabled(id)) {
        packer_t p;
        p.put_int(a);
        p.put_size(b);
        p.put_int(c);
        p.write(id);
    }
}

void LogEvent(uint32_t id, const CPerfEventArg& a) {
    if (enabled(id)) {
        SerializeEventArgs(id, {&a});
    }
}

void LogEvent(uint32_t id, const CPerfEventArg& a, const CPerfEventArg& b) {
    if (enabled(id)) {
        SerializeEventArgs(id, {&a, &b});
    }
}

void LogEvent(uint32_t id, const CPerfEventArg& a, const CPerfEventArg& b, const CPerfEventArg& c) {
    if (enabled(id)) {
        SerializeEventArgs(id, {&a, &b, &c});
    }
}

void LogEvent(uint32_t id, const CPerfEventArg& a, const CPerfEventArg& b, const CPerfEventArg& c,
              const CPerfEventArg& d) {
    if (enabled(id)) {
        SerializeEventArgs(id, {&a, &b, &c, &d});
    }
}

void LogEvent(uint32_t id, const std::vector<const CPerfEventArg*>& args) {
    if (enabled(id)) {
        SerializeEventArgs(id, args);
    }
}

void LogEvent(uint32_t id, const std::list<CPerfEventArg>& args) {
    if (enabled(id)) {
        std::vector<const CPerfEventArg*> pointers;
        pointers.reserve(args.size());
        for (const CPerfEventArg& arg : args) {
            pointers.push_back(&arg);
        }
        SerializeEventArgs(id, pointers);
    }
}

void SerializeEventArgs(uint32_t id, const std::vector<const CPerfEventArg*>& args) {
    // A first pass adds up the size so that the buffer is allocated once. An int and the text "ab"
    // need (4 + 1) + (3 + 1) = 9 bytes, with type bytes at offsets 0 and 5. The pointers must not
    // be null.
    uint64_t total = 0;
    for (const CPerfEventArg* arg : args) {
        total += arg->GetSize() + 1;
    }
    std::vector<uint8_t> payload(static_cast<size_t>(total));
    size_t offset = 0;
    for (const CPerfEventArg* arg : args) {
        payload[offset] = arg->GetType();
        std::memcpy(payload.data() + offset + 1, arg->GetData(), static_cast<size_t>(arg->GetSize()));
        offset += static_cast<size_t>(arg->GetSize()) + 1;
    }
    // An empty list gives length 0 and a null payload, as the id-only overload does.
    CPerfLog::Instance().Write(id, total, payload.empty() ? nullptr : payload.data());
}

}  // namespace perf
