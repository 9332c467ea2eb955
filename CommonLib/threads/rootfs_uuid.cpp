#include "CommonLib/threads/rootfs_uuid.h"

#include <mntent.h>
#include <stdio.h>
#include <sys/stat.h>

#include <exception>
#include <stdexcept>

#include <boost/filesystem.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/threads/file_device.h"

namespace util {

namespace fs = boost::filesystem;

namespace {

// Closes the mount table on every way out.
class mount_table_t {
public:
    explicit mount_table_t(const std::string& path) : file_(setmntent(path.c_str(), "r")) {
        if (file_ == nullptr) {
            throw std::runtime_error("Unable to open /proc/mounts");
        }
    }
    ~mount_table_t() { endmntent(file_); }
    mount_table_t(const mount_table_t&) = delete;
    mount_table_t& operator=(const mount_table_t&) = delete;
    FILE* get() const { return file_; }

private:
    FILE* file_;
};

bool is_directory(const char* path) {
    struct stat info {};
    return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string get_rootfs_uuid(const SDevicePaths& paths) {
    try {
        return get_rootfs_uuid_by_device_numbers(paths);
    } catch (const std::exception&) {
        // The root may live on a device without a node (an overlay, a subvolume).
    }
    return get_rootfs_uuid_by_mounts(paths);
}

std::string get_rootfs_uuid_by_device_numbers(const SDevicePaths& paths) {
    const dev_t root = get_file_device("/");
    for (fs::recursive_directory_iterator it(paths.dev), end; it != end; ++it) {
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0 || info.st_rdev != root) {
            continue;
        }
        try {
            return get_device_uuid(fs::canonical(it->path()).string(), paths);
        } catch (const std::exception&) {
            // Another node may stand for the same device.
        }
    }
    throw std::runtime_error("Failed to get rootfs UUID by device numbers");
}

std::string get_rootfs_uuid_by_mounts(const SDevicePaths& paths) {
    mount_table_t table(paths.mounts);
    mntent entry{};
    char buffer[4096];
    while (getmntent_r(table.get(), &entry, buffer, sizeof buffer) != nullptr) {
        if (std::string(entry.mnt_dir) != "/" || !is_directory(entry.mnt_dir)) {
            continue;
        }
        try {
            return get_device_uuid(fs::canonical(entry.mnt_fsname).string(), paths);
        } catch (const std::exception&) {
            // "rootfs", "overlay" and the like name no device.
        }
    }
    throw std::runtime_error("Failed to get rootfs UUID by /proc/mounts");
}

std::string get_device_uuid(const std::string& device_path, const SDevicePaths& paths) {
    for (fs::directory_iterator it(paths.disk_by_uuid), end; it != end; ++it) {
        boost::system::error_code error;
        const fs::path target = fs::canonical(it->path(), error);
        if (!error && target.string() == device_path) {
            return it->path().filename().string();
        }
    }
    throw exc::runtime_exc_t("Unable to get device UUID");
}

}  // namespace util
