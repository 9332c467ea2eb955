#include "CommonLib/logging/perf/buffer_read_stream.h"

#include <cstring>

#include "CommonLib/errors/runtime_exc.h"

namespace perf {

uint8_t CBufferReadStream::ReadByte() {
    if (position_ >= size_) {
        throw exc::runtime_exc_t(
            "Failed to read byte from buffer : end of buffer read stream, buffer size '%1'.", size_);
    }
    return data_[position_++];
}

int32_t CBufferReadStream::ReadInt() {
    return static_cast<int32_t>(static_cast<uint32_t>(
        read_le(4, "Failed to read int from buffer : end of buffer read stream, buffer size '%1'.",
                "Failed to read int from buffer : end of buffer read stream, buffer size '%1', stream "
                "pointer '%2'.")));
}

uint64_t CBufferReadStream::ReadFileSize() {
    return read_le(8, "Failed to read fsize from buffer : end of buffer read stream, buffer size '%1'.",
                   "Failed to read fsize from buffer : end of buffer read stream, buffer size '%1', stream "
                   "pointer '%2'.");
}

FILETIME CBufferReadStream::ReadFileTime() {
    return util::filetime_from_ticks(
        read_le(8, "Failed to read filetime from buffer : end of buffer read stream, buffer size '%1'.",
                "Failed to read filetime from buffer : end of buffer read stream, buffer size '%1', stream "
                "pointer '%2'."));
}

std::string CBufferReadStream::ReadString() {
    if (position_ >= size_) {
        throw exc::runtime_exc_t(
            "Failed to read string from buffer : end of buffer read stream, buffer size '%1'.", size_);
    }
    const auto* begin = reinterpret_cast<const char*>(data_ + position_);
    const uint64_t left = size_ - position_;
    const void* zero = std::memchr(begin, 0, left);
    if (zero == nullptr) {
        position_ = size_;
        return std::string(begin, left);
    }
    const uint64_t length = static_cast<uint64_t>(static_cast<const char*>(zero) - begin);
    position_ += length + 1;
    return std::string(begin, length);
}

uint64_t CBufferReadStream::read_le(unsigned width, const char* at_end, const char* cut_short) {
    if (position_ >= size_) {
        throw exc::runtime_exc_t(at_end, size_);
    }
    if (size_ - position_ < width) {
        throw exc::runtime_exc_t(cut_short, size_, position_);
    }
    uint64_t value = 0;
    for (unsigned i = width; i-- > 0;) {
        value = (value << 8) | data_[position_ + i];
    }
    position_ += width;
    return value;
}

}  // namespace perf
