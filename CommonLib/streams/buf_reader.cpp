/*
 * Decodes little-endian values from a shared byte array and pulls separately sent buffers from a
 * byte source. Reads of the block go through Read, which checks the bytes left and moves
 * position_, so values must be taken in the order they were written. Strings and binaries first
 * pass through ReadLength, which bounds the count before Read checks it against the buffer.
 * Attached buffers take a path of their own: ReadBufferPtrs appends them to buffers_ and
 * ReadBufferPtr hands them out by next_buffer_, and SetBuffer touches neither.
 */
#include "CommonLib/streams/buf_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/config/agent_options.h"
#include "CommonLib/errors/format_arg.h"
#include "CommonLib/errors/kavor_internal_error.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/attached_buffers.h"

namespace {

// Builds the value byte by byte, lowest first, so the result does not depend on the byte order of
// the host. The bytes 2C 01 00 00 give 0x2C + (1 << 8) = 300.
uint64_t get_le(const char* data, size_t bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(data);
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i) {
        // The byte is unsigned and widened to 64 bits before the shift: a signed char of 0x80 or
        // more would smear ones over the higher bits, and shifts up to 56 need the wide type.
        value |= uint64_t{b[i]} << (8 * i);
    }
    return value;
}

constexpr const char* kStringLengthFormat = "Invalid length of the string '%1'.";
constexpr const char* kBinaryLengthFormat = "Invalid length of the binary data '%1'.";

}  // namespace

uint64_t CBufReader::default_max_data_size() {
    return CAgentOptions::Instance().GetBufReaderMaxDataSize();
}

// The limit is copied here, so a later change of the option does not affect a reader that already
// exists.
CBufReader::CBufReader(uint64_t max_data_size) : max_data_size_(max_data_size) {}

CBufReader::CBufReader(boost::shared_ptr<cnt::array_t<char>> buffer, uint64_t max_data_size)
    : max_data_size_(max_data_size), buffer_(std::move(buffer)) {}

CBufReader::CBufReader(boost::shared_ptr<cnt::IBufferAllocator> allocator, uint64_t max_data_size)
    : max_data_size_(max_data_size), allocator_(std::move(allocator)) {}

void CBufReader::SetBuffer(boost::shared_ptr<cnt::array_t<char>> buffer) {
    buffer_ = std::move(buffer);
    position_ = 0;
}

const char* CBufReader::Read(uint64_t n) {
    if (!buffer_) {
        throw exc::runtime_exc_t("CBufReader buffer not initialized.");
    }
    const uint64_t size = buffer_->size();
    // position_ never exceeds the size of the buffer it was advanced in, but a shared buffer
    // may have shrunk since: compare without subtracting past zero.
    if (position_ > size || size - position_ < n) {
        throw exc::runtime_exc_t(
            "Out of the buffer, buffer size '%1', struct size '%2', buffer pointer '%3'.", size, n,
            position_);
    }
    const char* p = buffer_->data() + position_;
    // Moved only after the check, so a failing Read leaves the position alone. With size 10,
    // position 8 and n 4, only 2 bytes are left: it throws and the position stays 8.
    position_ += n;
    return p;
}

bool CBufReader::ReadBool() {
    try {
        return *Read(1) != 0;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to extract boolean value from buffer.", e);
    }
}

int CBufReader::ReadInt32() {
    try {
        // The bytes FE FF FF FF assemble to 4294967294, which the cast to int turns into -2;
        // ReadUInt32 returns the same bytes as 4294967294.
        return static_cast<int>(static_cast<uint32_t>(get_le(Read(4), 4)));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to extract integer value from buffer.", e);
    }
}

int64_t CBufReader::ReadInt64() {
    try {
        return static_cast<int64_t>(get_le(Read(8), 8));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to extract integer value from buffer.", e);
    }
}

uint32_t CBufReader::ReadUInt32() {
    try {
        return static_cast<uint32_t>(get_le(Read(4), 4));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to extract unsigned integer value from buffer.", e);
    }
}

// The count stays unsigned in 64 bits, so FF FF FF FF is compared as 4294967295 and cannot slip
// under the limit as a negative number. When the limit is exceeded, the 4 length bytes have
// already been consumed.
uint64_t CBufReader::ReadLength(uint64_t limit, const char* format) {
    const uint64_t count = get_le(Read(4), 4);
    if (count > limit) {
        throw exc::runtime_exc_t(format, count);
    }
    return count;
}

std::string CBufReader::ReadString() {
    try {
        const uint64_t count = ReadLength(max_data_size_, kStringLengthFormat);
        // Read checks the count against the bytes left before the string takes any memory.
        const char* data = Read(count);
        // With a zero count the pointer may be one past the last byte, so it is not searched.
        if (count == 0) {
            return std::string();
        }
        // Only the returned text is cut at the zero byte; the position has moved past the whole
        // field. For a count of 4 and the bytes 61 62 00 63 the result is "ab" and the reader has
        // advanced 8 bytes in total.
        const void* zero = std::memchr(data, '\0', static_cast<size_t>(count));
        const size_t length = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - data)
                                              : static_cast<size_t>(count);
        return std::string(data, length);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to extract multi-byte string from buffer .", e);
    }
}

const char* CBufReader::ReadBinary(uint64_t& count) {
    try {
        const uint64_t n = ReadLength(max_data_size_, kBinaryLengthFormat);
        const char* data = Read(n);
        // Assigned last, so the caller's count keeps its old value when either check throws. The
        // returned pointer is valid only while the array lives and is not reallocated.
        count = n;
        return data;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to extract binary content from buffer.", e);
    }
}

uint64_t CBufReader::ReadBinary(void* out, uint64_t capacity) {
    try {
        // The smaller of the two limits applies: with a capacity of 16, a length of 17 is refused
        // even if the maximum data size is far larger, so the copy below cannot overrun the
        // caller's memory.
        const uint64_t n = ReadLength(std::min(max_data_size_, capacity), kBinaryLengthFormat);
        const char* data = Read(n);
        if (n != 0) {
            std::memcpy(out, data, static_cast<size_t>(n));
        }
        return n;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to extract binary content from buffer.", e);
    }
}

void CBufReader::ReadBufferPtrs(cnt::IBufferSource& source, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        char length[4];
        source.Read(length, sizeof length, 180);
        const uint64_t size = get_le(length, sizeof length);
        // The count comes from the peer: bounded before any storage is taken for it.
        if (size > max_data_size_) {
            throw exc::runtime_exc_t(kBinaryLengthFormat, size);
        }
        boost::shared_ptr<cnt::array_t<char>> buffer;
        if (allocator_) {
            buffer = allocator_->Allocate(size);
            // The source is about to write size bytes through data(), so an array of another size
            // is refused before that happens.
            if (!buffer || buffer->size() != size) {
                throw exc::CKavorInternalError(
                    "CBufReader: the buffer allocator returned a buffer of another size");
            }
        } else {
            buffer = boost::make_shared<cnt::array_t<char>>(static_cast<size_t>(size), '\0');
        }
        if (size != 0) {
            source.Read(buffer->data(), size, 1800);
        }
        // Appended only once its data is complete, so a source that throws midway leaves no partly
        // filled buffer in the list.
        buffers_.push_back(std::move(buffer));
    }
}

boost::shared_ptr<cnt::array_t<char>> CBufReader::ReadBufferPtr() {
    if (next_buffer_ >= buffers_.size()) {
        throw exc::runtime_exc_t("ReadBufferPtr: index out of range");
    }
    // The list keeps its own reference, so a buffer handed out lives at least as long as the
    // reader. The index only moves forward, and buffers appended later continue after it.
    return buffers_[static_cast<size_t>(next_buffer_++)];
}
