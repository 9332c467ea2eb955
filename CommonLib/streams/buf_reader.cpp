#include "CommonLib/streams/buf_reader.h"

#include <cstring>
#include <utility>

#include "CommonLib/errors/format_arg.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"

CBufReader::CBufReader(uint64_t max_data_size) : max_data_size_(max_data_size) {}

CBufReader::CBufReader(boost::shared_ptr<cnt::array_t<char>> buffer, uint64_t max_data_size)
    : max_data_size_(max_data_size), buffer_(std::move(buffer)) {}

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
        const auto* b = reinterpret_cast<const unsigned char*>(Read(4));
        const uint32_t u =
            uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
        return static_cast<int>(u);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to extract integer value from buffer.", e);
    }
}

std::string CBufReader::ReadString() {
    try {
        const auto* b = reinterpret_cast<const unsigned char*>(Read(4));
        const uint32_t count =
            uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
        if (count > max_data_size_) {
            throw exc::runtime_exc_t("Invalid length of the string '%1'.", count);
        }
        const char* data = Read(count);
        if (count == 0) {
            return std::string();
        }
        const void* zero = std::memchr(data, '\0', count);
        const size_t length =
            zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - data) : count;
        return std::string(data, length);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to extract multi-byte string from buffer .", e);
    }
}
