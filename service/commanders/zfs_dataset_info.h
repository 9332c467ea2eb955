// commanders::zfs::SZfsDatasetInfo: a ZFS dataset or snapshot as the service reads it from the
// ZFS agent's replies, with its mount point (commanders::zfs::SZfsMountpoint). Plain values,
// copied to the caller.
//
//   database::SDatasetInfo record(zfs_info);  // name, mount point path, compression, dedup
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/optional.hpp>

namespace commanders {
namespace zfs {

// How ZFS mounts a dataset: by itself, through the mount table, or not at all.
enum class EZfsMountpointType : int32_t {
    Zfs = 0,
    Legacy = 1,
    None = 2,
};

// "legacy" and "none" for their types; "zfs" for Zfs and any value outside the enumeration.
std::string ZfsMountpointTypeToString(EZfsMountpointType type);
// Exact, case-sensitive: "legacy" and "none" give their types, any other text Zfs.
EZfsMountpointType ZfsMountpointTypeFromString(const std::string& text);

struct SZfsMountpoint {
    EZfsMountpointType type = EZfsMountpointType::Zfs;
    std::string path;
    std::vector<std::string> activeMountpoints;
};

struct SZfsDatasetInfo {
    std::string name;
    std::string poolName;
    std::string compression;
    bool isSnapshot = false;
    bool dedup = false;
    bool encryption = false;
    bool isMounted = false;
    uint64_t usedSpace = 0;
    uint64_t availableSpace = 0;
    // Read only for a dataset; a snapshot has none.
    boost::optional<SZfsMountpoint> mountpoint;
};

}  // namespace zfs
}  // namespace commanders
