// perf::CPerfEventArg: one typed argument of a performance event, as it goes into the payload
// of a record (perf_record.h): its type code, then GetSize() bytes from GetData().
//
//   perf::LogEvent(0x203, perf::CPerfEventArg(std::string(path)));   // type 3: text + zero byte
//
// The bytes live inside the object (the value or the text's characters with their
// terminator), so the pointer stays valid while the object does and is not changed. Copies
// point at their own bytes.
#pragma once

#include <cstdint>
#include <string>

#include "CommonLib/text/filetime.h"

namespace perf {

class CPerfEventArgBase {
public:
    virtual ~CPerfEventArgBase() = default;
};

class CPerfEventArg : public CPerfEventArgBase {
public:
    // Type 3 ("astr"): the text's length + 1 bytes.
    explicit CPerfEventArg(std::string text);
    // Type 0 ("int"): 4 bytes.
    explicit CPerfEventArg(int32_t value);
    // Type 1 ("file size"): 8 bytes.
    explicit CPerfEventArg(uint64_t value);
    // Type 4 ("time"): 8 bytes, the low half first.
    explicit CPerfEventArg(const FILETIME& time);

    uint8_t GetType() const { return type_; }
    uint64_t GetSize() const;
    // Little-endian value bytes (this system runs on little-endian hosts only).
    const void* GetData() const;

private:
    uint8_t type_;
    int32_t int_ = 0;
    uint64_t wide_ = 0;  // the file size, or the file time's 64-bit count
    std::string text_;
};

}  // namespace perf
