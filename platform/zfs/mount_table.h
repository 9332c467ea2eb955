// The mounts of ZFS file systems as the kernel's mount table shows them. zfs-fuse's mounts have the
// type "fuse.zfs" and the dataset's name as their source; a bind mount of one shows the same.
#pragma once

#include <string>
#include <vector>

namespace zfsstandin {

struct mount_entry_t {
    std::string source;  // the dataset's name
    std::string folder;  // the mount folder, unescaped
    std::string type;    // "fuse.zfs" (zfs-fuse) or "zfs" (any type for top_mount_at)
};

// Every ZFS mount in "/proc/mounts" order (the order they were made). Throws tool_error_t when the
// table cannot be read.
std::vector<mount_entry_t> read_zfs_mounts(const std::string& table = "/proc/mounts");

// The last mount at `folder` (normal_folder compared), of any type: the one a path there reaches
// and an unmount of the folder takes. Its source is empty when nothing is mounted there. Throws
// tool_error_t when the table cannot be read.
mount_entry_t top_mount_at(const std::string& folder, const std::string& table = "/proc/mounts");

// The folder without trailing slashes ("/" stays "/"), for comparing mount folders.
std::string normal_folder(const std::string& folder);

}  // namespace zfsstandin
