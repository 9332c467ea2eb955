// commanders::zfs::SZfsPoolInfo: a ZFS pool as the ZFS agent lists it. A plain value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace commanders {
namespace zfs {

struct SZfsPoolInfo {
    std::string name;
    std::vector<std::string> devices;
    uint64_t usedSize = 0;
    uint64_t freeSize = 0;
    uint64_t capacity = 0;
};

}  // namespace zfs
}  // namespace commanders
