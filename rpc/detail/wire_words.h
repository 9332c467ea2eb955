// The 32-bit words of the kRPC set-up steps, little-endian on the wire whatever the host's order.
#pragma once

#include <cstdint>

#include "CommonLib/streams/io_dev_redirector.h"
#include "CommonLib/text/guid.h"

namespace kavorrpc {
namespace detail {

// io::write_exact of the four bytes (its short-write error).
void write_u32(io::io_dev_redirector_t& stream, uint32_t value);
// The value of four bytes, least significant first.
uint32_t decode_u32(const uint8_t (&bytes)[4]);
// One write of the 16 bytes of the exchange layout, its count unchecked (the socket device writes
// all or raises).
void write_guid(io::io_dev_t& device, const guid::guid_t& value);

}  // namespace detail
}  // namespace kavorrpc
