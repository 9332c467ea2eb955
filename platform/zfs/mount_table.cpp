#include "platform/zfs/mount_table.h"

#include <mntent.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "agents/zfs/libzfs_api.h"
#include "platform/zfs/tool_runner.h"

namespace zfsstandin {

namespace {

std::vector<mount_entry_t> read_mounts(const std::string& table, bool zfs_only) {
    FILE* file = ::setmntent(table.c_str(), "r");
    if (file == nullptr) {
        throw tool_error_t(EZFS_UNKNOWN, "cannot read " + table + ": " + std::strerror(errno));
    }
    std::vector<mount_entry_t> mounts;
    mntent entry;
    char buffer[8192];
    while (::getmntent_r(file, &entry, buffer, sizeof buffer) != nullptr) {
        const std::string type = entry.mnt_type;
        if (!zfs_only || type == "fuse.zfs" || type == "zfs") {
            mounts.push_back(mount_entry_t{entry.mnt_fsname, entry.mnt_dir, type});
        }
    }
    ::endmntent(file);
    return mounts;
}

}  // namespace

std::vector<mount_entry_t> read_zfs_mounts(const std::string& table) {
    return read_mounts(table, true);
}

mount_entry_t top_mount_at(const std::string& folder, const std::string& table) {
    const std::string wanted = normal_folder(folder);
    mount_entry_t top;
    for (mount_entry_t& entry : read_mounts(table, false)) {
        if (normal_folder(entry.folder) == wanted) {
            top = std::move(entry);
        }
    }
    return top;
}

std::string normal_folder(const std::string& folder) {
    std::string normal = folder;
    while (normal.size() > 1 && normal.back() == '/') {
        normal.pop_back();
    }
    return normal;
}

}  // namespace zfsstandin
