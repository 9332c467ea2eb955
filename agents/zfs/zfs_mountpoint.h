// The mountpoint of a ZFS dataset: where ZFS mounts it ("zfs", with a path), nowhere ("none") or
// left to the system's mount tools ("legacy"), and the directories where it is mounted now.
//
//   const ZfsMountpointType type = ZfsMountpointTypeFromString("legacy");   // ELegacy
//   SZfsMountpoint mountpoint(EZfs, "/tank/share", {"/tank/share"});
//   log.message(mountpoint.ToString());
//
// The three texts are the values of ZFS's "mountpoint" property and the "type" texts of the
// "zfs" command class. Pure functions over constant texts; any thread may call them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zfssupport {

enum ZfsMountpointType : int32_t {
    EZfs = 0,     // "zfs": ZFS mounts the dataset at the record's path
    ELegacy = 1,  // "legacy": only the system's mount tools mount it; no path
    ENone = 2,    // "none": not mounted; no path
};

// "zfs", "legacy" or "none". Any other value raises exc::runtime_exc_t "Unknown ZFS mountpoint
// type: [<value in decimal>]." with the trace line "Unable to convert ZFS mountpoint type to
// string.".
std::string ZfsMountpointTypeToString(ZfsMountpointType type);
// The type whose text is exactly `text` (case-sensitive, no trimming). Any other text, the empty
// one included, raises exc::runtime_exc_t "Unknown ZFS mountpoint type: [<text>]." with the trace
// line "Unable to convert string to ZFS mountpoint type.".
ZfsMountpointType ZfsMountpointTypeFromString(const std::string& text);

struct SZfsMountpoint {
    SZfsMountpoint(ZfsMountpointType type, const std::string& path,
                   const std::vector<std::string>& activeMountpoints);

    ZfsMountpointType type;
    std::string path;                            // for EZfs; empty otherwise
    std::vector<std::string> activeMountpoints;  // where it is mounted now, in the order found

    // "ZFS mountpoint: type=[zfs], path=[/tank/a], activeMountpoints=[{/tank/a}, {/mnt/a}]" for
    // log lines; a type without a text shows its number.
    std::string ToString() const;
};

}  // namespace zfssupport
