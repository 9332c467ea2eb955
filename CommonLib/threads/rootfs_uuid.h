// The UUID of the file system mounted at "/", an input of the machine-bound key derivation:
// found by matching the root's device numbers against the device nodes under "/dev/" or, when
// that fails, by the device the mount table names for "/"; the UUID is the name of the link
// under "/dev/disk/by-uuid/" that leads to that device.
//
//   const std::string uuid = util::get_rootfs_uuid();   // "0f6b3c9e-..." or throws
//
// The three locations come from a util::SDevicePaths, the real ones unless a test builds a
// tree of its own. No state; safe in any thread.
#pragma once

#include <string>

namespace util {

struct SDevicePaths {
    std::string dev = "/dev/";
    std::string disk_by_uuid = "/dev/disk/by-uuid/";
    std::string mounts = "/proc/mounts";
    // The host's machine identifier (systemd's and D-Bus's), the machine data of last resort on a
    // host without udev's links, such as a container.
    std::string machine_id = "/etc/machine-id";
};

// By device numbers; when that fails in any way, by the mount table, whose failure passes on.
std::string get_rootfs_uuid(const SDevicePaths& paths = SDevicePaths());

// Walks `paths.dev` recursively (links not followed) for the node whose st_rdev is the st_dev
// of "/", and returns get_device_uuid of its canonical path; a candidate whose UUID cannot be
// found is passed over. No match: std::runtime_error "Failed to get rootfs UUID by device
// numbers"; an error of the walk itself passes on.
std::string get_rootfs_uuid_by_device_numbers(const SDevicePaths& paths = SDevicePaths());

// For each entry of the mount table whose mount point is "/" (and exists as a directory),
// get_device_uuid of its device's canonical path; an entry that fails is passed over (the
// pseudo-device "rootfs", an overlay). The table cannot be opened: std::runtime_error "Unable
// to open /proc/mounts"; no entry gives a UUID: std::runtime_error "Failed to get rootfs UUID
// by /proc/mounts".
std::string get_rootfs_uuid_by_mounts(const SDevicePaths& paths = SDevicePaths());

// The name of the first link under `paths.disk_by_uuid` whose canonical target is
// `device_path` (itself canonical); a dangling link is passed over. No match:
// exc::runtime_exc_t "Unable to get device UUID"; a missing directory raises the file-system
// error.
std::string get_device_uuid(const std::string& device_path, const SDevicePaths& paths = SDevicePaths());

}  // namespace util
