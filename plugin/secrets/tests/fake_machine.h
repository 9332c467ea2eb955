// A machine of the test's own for the machine-bound key: a device tree with one disk under
// "dev/disk/by-uuid/" named by the given UUID, a mount table naming that disk as the root's
// device, and optionally an optical drive, so key types 2, 1 and 0 all derive from it (and type 0
// differs from type 1 once the drive is there):
//
//   test_support::fake_machine_t here("0f6b3c9e-...");
//   plug_common::CPluginMachineKeyDataEncryptor encryptor(here.paths());
#pragma once

#include <unistd.h>

#include <stdexcept>
#include <string>

#include <boost/filesystem.hpp>

#include "CommonLib/threads/rootfs_uuid.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace test_support {

class fake_machine_t {
public:
    explicit fake_machine_t(const std::string& root_uuid) {
        const std::string dev = folder_.path() + "/dev";
        boost::filesystem::create_directories(dev + "/disk/by-uuid");
        write_file(dev + "/vda1", "");
        link("../../vda1", dev + "/disk/by-uuid/" + root_uuid);
        paths_.dev = dev + "/";
        paths_.disk_by_uuid = dev + "/disk/by-uuid/";
        paths_.mounts = folder_.path() + "/mounts";
        paths_.machine_id = folder_.path() + "/machine-id";  // the machine's own stays out of it
        write_file(paths_.mounts, "proc /proc proc rw 0 0\n" + dev + "/vda1 / ext4 rw 0 0\n");
    }

    // An optical drive "sr0" with its link: the listing of key type 0 gets one more line.
    void add_optical_drive(const std::string& uuid) {
        write_file(paths_.dev + "sr0", "");
        link("../../sr0", paths_.disk_by_uuid + uuid);
    }

    const util::SDevicePaths& paths() const { return paths_; }

private:
    static void link(const std::string& target, const std::string& path) {
        if (::symlink(target.c_str(), path.c_str()) != 0) {
            throw std::runtime_error("symlink failed: " + path);
        }
    }

    // No blanks: the mount table line is written as it is.
    temp_folder_t folder_{"kavor_fake_machine"};
    util::SDevicePaths paths_;
};

}  // namespace test_support
