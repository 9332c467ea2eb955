#include "CommonLib/text/crc32.h"

#include <array>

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
    static const char digits[] = "0123456789abcdef";
    uint32_t value = crc32(range);
    if (value == 0) {
        return "0";
    }
    char buf[8];
    size_t n = 0;
    while (value != 0) {
        buf[n++] = digits[value & 0xFu];
        value >>= 4;
    }
    return std::string(std::make_reverse_iterator(buf + n), std::make_reverse_iterator(buf));
}

}  // namespace util
