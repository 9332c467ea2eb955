#include "CommonLib/config/packet_pool_limits.h"

#include <map>
#include <vector>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/integer_parsing.h"
#include "CommonLib/text/string_split.h"

namespace {

constexpr uint64_t kClassExtra = 256;

// The number as the channel reads it (util::str_to_ulong, then 32 bits), or false.
bool read_u32(const std::string& text, uint64_t& value) {
    try {
        const unsigned long number = util::str_to_ulong(text);
        value = number;
        return number <= 0xFFFFFFFFul;
    } catch (const exc::exc_base_t&) {
        return false;
    }
}

}  // namespace

void CheckPacketPoolClass(uint64_t class_size, uint64_t count) {
    if (class_size == 0 || count <= kPacketPoolClassMaxBytes / class_size) {
        return;
    }
    throw exc::runtime_exc_t(
        "The packet pool class of %1 bytes may keep at most %2 buffers (%3 bytes); %4 asked.", class_size,
        kPacketPoolClassMaxBytes / class_size, kPacketPoolClassMaxBytes, count);
}

void CheckPacketPoolLimits(const std::string& limits) {
    if (limits.empty()) {
        return;
    }
    std::map<uint64_t, uint64_t> classes;
    std::vector<std::string> items;
    util::str_split(limits, ",", items);
    for (const std::string& item : items) {
        const size_t colon = item.find(':');
        uint64_t size = 0;
        uint64_t count = 0;
        if (colon != std::string::npos && read_u32(item.substr(0, colon), size) &&
            read_u32(item.substr(colon + 1), count)) {
            classes[size + kClassExtra] = count;
        }
    }
    for (const auto& entry : classes) {
        CheckPacketPoolClass(entry.first, entry.second);
    }
}
