/*
 * Packs and unpacks 32-bit words by shifts, so host byte order never matters, and sends words and
 * GUIDs from stack buffers.
 */
#include "rpc/detail/wire_words.h"

#include "CommonLib/streams/exact_transfer.h"

namespace kavorrpc {
namespace detail {

void write_u32(io::io_dev_redirector_t& stream, uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    io::write_exact(stream, bytes, sizeof bytes);
}

uint32_t decode_u32(const uint8_t (&bytes)[4]) {
    // Each byte is widened before its shift: as a promoted int, 0x80 << 24 would not fit. Bytes 01
    // 02 00 00 give 513.
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void write_guid(io::io_dev_t& device, const guid::guid_t& value) {
    uint8_t bytes[guid::guid_t::kSize];
    value.ToBytesChecked(bytes, sizeof bytes);
    device.write(bytes, sizeof bytes);
}

}  // namespace detail
}  // namespace kavorrpc
