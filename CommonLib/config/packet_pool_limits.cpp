#include "CommonLib/config/packet_pool_limits.h"

#include <limits>
#include <vector>

#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/string_split.h"

namespace {

// Digits only: the C library's readers stop at the first character that does not fit and take
// "0x40" as 0 and "32k" as 32, so another pool would be used than the one written.
uint32_t read_decimal(const std::string& text) {
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            throw exc::runtime_exc_t("Cannot convert string value to unsigned integer. Given string: [%1].",
                                     text);
        }
        // Saturated beyond 32 bits, so that the cast below names the value as too large.
        value = value > std::numeric_limits<uint32_t>::max() ? value : value * 10 + uint64_t(c - '0');
    }
    if (text.empty()) {
        throw exc::runtime_exc_t("Cannot convert string value to unsigned integer. Given string: [%1].",
                                 text);
    }
    return range_cast<uint32_t>(value);
}

}  // namespace

void ReadPacketPoolItem(const std::string& item, uint64_t& class_size, uint32_t& count) {
    const size_t colon = item.find(':');
    const std::string size_text = item.substr(0, colon);
    const std::string count_text = colon == std::string::npos ? std::string() : item.substr(colon + 1);
    class_size = uint64_t(read_decimal(size_text)) + kPacketPoolClassExtra;
    count = read_decimal(count_text);
}

void CheckPacketPoolClass(uint64_t class_size, uint64_t count) {
    // Count times size bounds what a class keeps, not what one packet takes: a class that keeps
    // nothing still hands out a new buffer of its size to every packet.
    if (class_size > kPacketPoolBufferMaxBytes) {
        throw exc::runtime_exc_t(
            "The packet pool class of %1 bytes passes the %2 bytes that one packet may take.", class_size,
            kPacketPoolBufferMaxBytes);
    }
    if (count == 0) {
        throw exc::runtime_exc_t(
            "The packet pool class of %1 bytes keeps no buffer; its count must be 1 or more.", class_size);
    }
    if (class_size == 0 || count <= kPacketPoolClassMaxBytes / class_size) {
        return;
    }
    throw exc::runtime_exc_t(
        "The packet pool class of %1 bytes may keep at most %2 buffers (%3 bytes); %4 asked.", class_size,
        kPacketPoolClassMaxBytes / class_size, kPacketPoolClassMaxBytes, count);
}

std::map<uint64_t, uint32_t> ReadPacketPoolLimits(const std::string& limits) {
    std::map<uint64_t, uint32_t> classes;
    if (limits.empty()) {
        return classes;
    }
    std::vector<std::string> items;
    util::str_split(limits, ",", items);
    for (const std::string& item : items) {
        uint64_t class_size = 0;
        uint32_t count = 0;
        ReadPacketPoolItem(item, class_size, count);
        classes[class_size] = count;
    }
    // Each class within its bound keeps at most 256 MiB, so the sum of a few thousand classes
    // cannot overflow 64 bits; a longer option is refused as soon as the sum passes the bound.
    uint64_t total = 0;
    for (const auto& entry : classes) {
        CheckPacketPoolClass(entry.first, entry.second);
        total += entry.first * entry.second;
        if (total > kPacketPoolMaxBytes) {
            uint64_t asked = 0;
            for (const auto& all : classes) {
                asked += all.first * all.second;
            }
            throw exc::runtime_exc_t("The packet pool classes may keep at most %1 bytes together; %2 asked.",
                                     kPacketPoolMaxBytes, asked);
        }
    }
    return classes;
}

void CheckPacketPoolLimits(const std::string& limits) {
    ReadPacketPoolLimits(limits);
}
