// udev's "/dev/disk/by-uuid" links, for a test inside a sandbox (test_support::in_sandbox): an
// overlay over "/dev", so that "/dev/disk" can exist there alone and the machine's "/dev" never
// changes, and a tmpfs at "/dev/disk". The machine-bound key reads its machine data there, and a
// host without udev (a container, this test machine) has none of its own.
//
//   test_support::dev_disk_links_t disk;                   // "/dev/disk" holds nothing yet
//   disk.add_file("kavor-data");                           // "/dev/kavor-data", in the overlay
//   disk.link("5A1E-77C2", "kavor-data");                  // by-uuid/5A1E-77C2 -> ../../kavor-data
//   disk.link_root("0f6b3c9e-1d2a-4b5c-8d7e-9f0a1b2c3d4e"); // the root's device, when it has a node
//
// Mounted for the object's life in the process's mount namespace (its children see it too);
// the destructor takes both down. Failures throw posix::errno_exc_t or the file-system error.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <boost/filesystem.hpp>

#include "CommonLib/threads/errno_exc.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace test_support {

class dev_disk_links_t {
public:
    dev_disk_links_t() {
        boost::filesystem::create_directories(layers_.path() + "/upper");
        boost::filesystem::create_directories(layers_.path() + "/work");
        mount("overlay", "/dev",
              "lowerdir=/dev,upperdir=" + layers_.path() + "/upper,workdir=" + layers_.path() + "/work");
        dev_mounted_ = true;
        boost::filesystem::create_directories("/dev/disk");
        mount("tmpfs", "/dev/disk", "mode=0755");
        disk_mounted_ = true;
    }
    ~dev_disk_links_t() {
        if (disk_mounted_) {
            ::umount2("/dev/disk", MNT_DETACH);
        }
        if (dev_mounted_) {
            ::umount2("/dev", MNT_DETACH);
        }
    }
    dev_disk_links_t(const dev_disk_links_t&) = delete;
    dev_disk_links_t& operator=(const dev_disk_links_t&) = delete;

    // A plain file "/dev/<name>", standing for a disk's node.
    void add_file(const std::string& name) const { write_file("/dev/" + name, ""); }

    // "/dev/disk/by-uuid/<uuid>" leading to "/dev/<node>", as udev makes it.
    void link(const std::string& uuid, const std::string& node) const {
        boost::filesystem::create_directories("/dev/disk/by-uuid");
        const std::string path = "/dev/disk/by-uuid/" + uuid;
        if (::symlink(("../../" + node).c_str(), path.c_str()) != 0) {
            throw posix::errno_exc_t("symlink " + path, errno);
        }
    }

    // The link of `uuid` to the root file system's device; false (nothing made) when that device
    // has no node under "/dev".
    bool link_root(const std::string& uuid) const {
        const std::string node = root_device_node();
        if (node.empty()) {
            return false;
        }
        link(uuid, node);
        return true;
    }

    // The node under "/dev" that stands for the device holding "/" (its name, such as "vda"),
    // or "" when the root lives on a device without one.
    static std::string root_device_node() {
        struct stat root {};
        if (::stat("/", &root) != 0) {
            return "";
        }
        for (boost::filesystem::directory_iterator it("/dev"), end; it != end; ++it) {
            struct stat node {};
            if (::lstat(it->path().c_str(), &node) == 0 && S_ISBLK(node.st_mode) &&
                node.st_rdev == root.st_dev) {
                return it->path().filename().string();
            }
        }
        return "";
    }

private:
    static void mount(const std::string& type, const std::string& target, const std::string& options) {
        if (::mount(type.c_str(), target.c_str(), type.c_str(), 0, options.c_str()) != 0) {
            throw posix::errno_exc_t("mount " + type + " on " + target, errno);
        }
    }

    temp_folder_t layers_{"kavor-dev-layers"};
    bool dev_mounted_ = false;
    bool disk_mounted_ = false;
};

}  // namespace test_support
