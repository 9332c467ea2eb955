// CRC-32 of ISO-HDLC / IEEE 802.3 (the zlib CRC): reflected polynomial 0xEDB88320,
// initial value and final xor 0xFFFFFFFF. crc32("123456789") == 0xCBF43926.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace util {

// A byte range given as start and length in one value.
using byte_range_t = std::pair<const void*, size_t>;

// The CRC-32 of `length` bytes at `data`; a null pointer or a length of 0 gives 0.
// Table-driven, no allocation, thread-safe.
uint32_t crc32(const void* data, size_t length);
uint32_t crc32(const byte_range_t& range);

// The CRC-32 as lower-case hex digits without prefix or leading zeros ("0" for 0).
std::string crc32_hex(const byte_range_t& range);

}  // namespace util
