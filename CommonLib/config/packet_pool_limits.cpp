#include "CommonLib/config/packet_pool_limits.h"

#include <map>
#include <vector>

#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/integer_parsing.h"
#include "CommonLib/text/string_split.h"

void ReadPacketPoolItem(const std::string& item, uint64_t& class_size, uint32_t& count) {
    const size_t colon = item.find(':');
    const std::string size_text = item.substr(0, colon);
    const std::string count_text = colon == std::string::npos ? std::string() : item.substr(colon + 1);
    class_size = uint64_t(range_cast<uint32_t>(util::str_to_ulong(size_text))) + kPacketPoolClassExtra;
    count = range_cast<uint32_t>(util::str_to_ulong(count_text));
}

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
        uint64_t class_size = 0;
        uint32_t count = 0;
        // An item the channel cannot read would fail every channel made: refused here, at load.
        ReadPacketPoolItem(item, class_size, count);
        classes[class_size] = count;
    }
    for (const auto& entry : classes) {
        CheckPacketPoolClass(entry.first, entry.second);
    }
}
