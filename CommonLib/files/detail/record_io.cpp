#include "CommonLib/files/detail/record_io.h"

#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/exact_transfer.h"
#include "CommonLib/streams/value_encodings.h"

namespace util {
namespace detail {

const uint64_t kMaxRecordBlock = io::kMaxBlobSize;

void write_u32(io::io_dev_redirector_t& stream, uint32_t value) {
    io::write_exact(stream, &value, sizeof value);
}

void write_u64(io::io_dev_redirector_t& stream, uint64_t value) {
    io::write_exact(stream, &value, sizeof value);
}

uint32_t read_u32(io::io_dev_redirector_t& stream) {
    uint32_t value = 0;
    io::read_exact(stream, &value, sizeof value);
    return value;
}

uint64_t read_u64(io::io_dev_redirector_t& stream) {
    uint64_t value = 0;
    io::read_exact(stream, &value, sizeof value);
    return value;
}

uint32_t length32(uint64_t size) {
    return range_cast<uint32_t>(size);
}

void write_bytes(io::io_dev_redirector_t& stream, const void* data, uint64_t size) {
    if (size != 0) {
        io::write_exact(stream, data, size);
    }
}

std::string read_text(io::io_dev_redirector_t& stream, uint32_t length) {
    if (length > kMaxRecordBlock) {
        throw exc::runtime_exc_t("The string size (%1 bytes) exceeds the limit of %2 bytes.", length,
                                 kMaxRecordBlock);
    }
    std::string text(length, '\0');
    const uint64_t received = length == 0 ? 0 : stream.read(&text[0], length);
    if (received != length) {
        throw exc::runtime_exc_t(
            "Failed to retrieve string from the IO device: received less bytes (%1) than expected (%2).",
            received, length);
    }
    return text;
}

std::vector<uint8_t> read_block(io::io_dev_redirector_t& stream, uint32_t length) {
    if (length > kMaxRecordBlock) {
        throw exc::runtime_exc_t("The blob size (%1 bytes) exceeds the limit of %2 bytes.", length,
                                 kMaxRecordBlock);
    }
    std::vector<uint8_t> block(length);
    const uint64_t received = length == 0 ? 0 : stream.read(block.data(), length);
    // A block that ends early is refused rather than kept with zeros in place of the missing bytes.
    if (received != length) {
        throw exc::runtime_exc_t(
            "Failed to retrieve value from the binary stream: received less bytes (%1) than expected (%2).",
            received, length);
    }
    return block;
}

}  // namespace detail
}  // namespace util
