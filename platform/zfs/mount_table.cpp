#include "platform/zfs/mount_table.h"

#include <mntent.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "agents/zfs/libzfs_api.h"
#include "platform/zfs/tool_runner.h"

namespace zfsstandin {

std::vector<MountEntry> ReadZfsMounts(const std::string& table) {
    FILE* file = ::setmntent(table.c_str(), "r");
    if (file == nullptr) {
        throw ToolError(EZFS_UNKNOWN, "cannot read " + table + ": " + std::strerror(errno));
    }
    std::vector<MountEntry> mounts;
    mntent entry;
    char buffer[8192];
    while (::getmntent_r(file, &entry, buffer, sizeof buffer) != nullptr) {
        const std::string type = entry.mnt_type;
        if (type == "fuse.zfs" || type == "zfs") {
            mounts.push_back(MountEntry{entry.mnt_fsname, entry.mnt_dir, type});
        }
    }
    ::endmntent(file);
    return mounts;
}

std::string NormalFolder(const std::string& folder) {
    std::string normal = folder;
    while (normal.size() > 1 && normal.back() == '/') {
        normal.pop_back();
    }
    return normal;
}

}  // namespace zfsstandin
