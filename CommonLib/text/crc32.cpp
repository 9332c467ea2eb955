/*
 * Computes a reflected CRC-32 one byte at a time from a 256-entry table built on first use, and
 * renders it as hex. The range overload and the hex form both end in the pointer-and-length
 * function, so its result of 0 for null or empty input holds for them too.
 */
#include "CommonLib/text/crc32.h"

#include <array>

#include "CommonLib/text/hex_text.h"

namespace util {
namespace {

using crc_table_t = std::array<uint32_t, 256>;

const crc_table_t& crc_table() {
    // A function-local static is built exactly once, also when first calls race.
    static const crc_table_t table = [] {
        crc_table_t t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            }
            t[i] = c;
        }
        return t;
    }();
    return table;
}

}  // namespace

uint32_t crc32(const void* data, size_t length) {
    if (data == nullptr || length == 0) {
        return 0;
    }
    const crc_table_t& table = crc_table();
    const auto* p = static_cast<const unsigned char*>(data);
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        c = (c >> 8) ^ table[(c ^ p[i]) & 0xFFu];
    }
    return c ^ 0xFFFFFFFFu;
}

uint32_t crc32(const byte_range_t& range) {
    return crc32(range.first, range.second);
}

std::string crc32_hex(const byte_range_t& range) {
    const uint32_t value = crc32(range);
    unsigned digits = 1;  // no leading zeros, but "0" for 0
    // Counts a further digit while bits remain above those covered: 0x1A3 stops at 3. Testing
    // digits < 8 first avoids a shift by 32, which is undefined for a 32-bit value.
    while (digits < 8 && (value >> (4 * digits)) != 0) {
        ++digits;
    }
    return detail::integer_to_hex(value, digits, false);
}

}  // namespace util
