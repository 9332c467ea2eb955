#include "CommonLib/crypto/openssl/detail/record_fields.h"

#include <boost/make_shared.hpp>

#include "CommonLib/streams/exact_transfer.h"

namespace crypto {
namespace detail {

uint32_t read_u32(io::io_dev_redirector_t& stream) {
    unsigned char bytes[4] = {};
    io::read_exact(stream, bytes, sizeof bytes);
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

void write_u32(io::io_dev_redirector_t& stream, uint32_t value) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16),
                                    static_cast<unsigned char>(value >> 24)};
    io::write_exact(stream, bytes, sizeof bytes);
}

boost::shared_ptr<secure_array_t> read_secure_bytes(io::io_dev_redirector_t& stream, uint64_t size) {
    auto bytes = boost::make_shared<secure_array_t>();
    io::read_exact_in_pieces(stream, size, [&](uint64_t done, uint64_t piece) -> void* {
        bytes->resize(static_cast<size_t>(done + piece));
        return bytes->data() + done;
    });
    return bytes;
}

}  // namespace detail
}  // namespace crypto
