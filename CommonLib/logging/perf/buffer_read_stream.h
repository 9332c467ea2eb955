// perf::CBufferReadStream: bounds-checked reading of the typed values of a performance record's
// payload (perf_record.h): little-endian, unaligned.
//
//   perf::CBufferReadStream stream(payload, size);
//   while (!stream.IsEnd()) { const uint8_t type = stream.ReadByte(); ... }
//
// Every read past the end raises exc::runtime_exc_t naming the buffer size (and the position
// when a value is cut short); the texts are in the .cpp. The bytes are borrowed: they must
// outlive the stream. One thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "CommonLib/text/filetime.h"

namespace perf {

class CBufferReadStream {
public:
    CBufferReadStream(const uint8_t* data, uint64_t size) : data_(data), size_(size) {}

    bool IsEnd() const { return position_ >= size_; }
    uint8_t ReadByte();
    int32_t ReadInt();
    uint64_t ReadFileSize();
    FILETIME ReadFileTime();
    // The bytes up to the first zero byte, which is consumed too; without one, the rest.
    std::string ReadString();

private:
    // The `width` bytes at the position, little-endian; the texts name the value's kind.
    uint64_t read_le(unsigned width, const char* at_end, const char* cut_short);

    const uint8_t* data_;
    uint64_t position_ = 0;
    uint64_t size_;
};

}  // namespace perf
