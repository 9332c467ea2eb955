#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/file_device.h"
#include "CommonLib/threads/machine_specific_data.h"
#include "CommonLib/threads/os_info.h"
#include "CommonLib/threads/rootfs_uuid.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using test_support::what_of;

const char kRootUuid[] = "0f6b3c9e-1d2a-4b5c-8d7e-9f0a1b2c3d4e";
const char kOpticalUuid[] = "2023-05-17-10-00-00-00";

// The temporary-file names ("{<guid>}") in /tmp.
std::set<std::string> braced_names_in_tmp() {
    std::set<std::string> names;
    for (boost::filesystem::directory_iterator it("/tmp"), end; it != end; ++it) {
        const std::string name = it->path().filename().string();
        if (name.size() == 38 && name[0] == '{' && name.back() == '}') {
            names.insert(name);
        }
    }
    return names;
}

// True once no braced name in /tmp is missing from `before`. Other test processes make such
// temporary files too, for a moment: theirs go, one this process left behind stays. Waits up
// to two seconds.
bool no_new_braced_names_in_tmp(const std::set<std::string>& before) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const std::set<std::string> now = braced_names_in_tmp();
        if (std::includes(before.begin(), before.end(), now.begin(), now.end())) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A path as the mount table writes it: blanks as "\040".
std::string mount_table_text(const std::string& path) {
    std::string text;
    for (const char c : path) {
        text += c == ' ' ? std::string("\\040") : std::string(1, c);
    }
    return text;
}

// A device tree of its own: "dev/sda1", a block node with the numbers of the device holding
// "/", and "dev/sr0", an optical drive, each with a link under "dev/disk/by-uuid/", plus a
// dangling link. Making device nodes needs root.
class FakeDeviceTree : public ::testing::Test {
protected:
    void SetUp() override {
        struct stat root {};
        ASSERT_EQ(stat("/", &root), 0);
        const std::string dev = folder_.path() + "/dev";
        boost::filesystem::create_directories(dev + "/disk/by-uuid");
        if (mknod((dev + "/sda1").c_str(), S_IFBLK | 0600, root.st_dev) != 0) {
            GTEST_SKIP() << "mknod needs root: " << posix::get_errno_text(errno);
        }
        const dev_t optical = makedev(11, 0) == root.st_dev ? makedev(11, 1) : makedev(11, 0);
        ASSERT_EQ(mknod((dev + "/sr0").c_str(), S_IFBLK | 0600, optical), 0);
        ASSERT_EQ(symlink("../../sda1", (dev + "/disk/by-uuid/" + kRootUuid).c_str()), 0);
        ASSERT_EQ(symlink("../../sr0", (dev + "/disk/by-uuid/" + kOpticalUuid).c_str()), 0);
        ASSERT_EQ(symlink("../../gone", (dev + "/disk/by-uuid/dead-link").c_str()), 0);
        paths_.dev = dev + "/";
        paths_.disk_by_uuid = dev + "/disk/by-uuid/";
        paths_.mounts = folder_.path() + "/mounts";
        std::ofstream(paths_.mounts) << "rootfs / rootfs rw 0 0\n"
                                     << "proc /proc proc rw 0 0\n"
                                     << mount_table_text(dev + "/sda1") << " / ext4 rw,relatime 0 0\n";
    }

    test_support::temp_folder_t folder_{"kavor devices"};
    util::SDevicePaths paths_;
};

TEST_F(FakeDeviceTree, RootUuidByDeviceNumbersAndByMounts) {
    EXPECT_EQ(util::get_rootfs_uuid_by_device_numbers(paths_), kRootUuid);
    EXPECT_EQ(util::get_rootfs_uuid_by_mounts(paths_), kRootUuid);
    EXPECT_EQ(util::get_rootfs_uuid(paths_), kRootUuid);
}

TEST_F(FakeDeviceTree, MountsAreTheFallbackWhenNoNodeMatches) {
    boost::filesystem::remove(paths_.dev + "sda1");
    // The mount table still names the device path, now a regular file with the link's target.
    std::ofstream(paths_.dev + "sda1") << "";
    EXPECT_EQ(what_of<std::runtime_error>([&] { util::get_rootfs_uuid_by_device_numbers(paths_); }),
              "Failed to get rootfs UUID by device numbers");
    EXPECT_EQ(util::get_rootfs_uuid(paths_), kRootUuid);

    boost::filesystem::remove(paths_.mounts);
    EXPECT_EQ(what_of<std::runtime_error>([&] { util::get_rootfs_uuid(paths_); }),
              "Unable to open /proc/mounts");
}

TEST_F(FakeDeviceTree, DeviceWithoutLinkHasNoUuid) {
    EXPECT_EQ(util::get_device_uuid(boost::filesystem::canonical(paths_.dev + "sr0").string(), paths_),
              kOpticalUuid);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { util::get_device_uuid("/dev/nothing-like-this", paths_); }),
              "Unable to get device UUID");
}

TEST_F(FakeDeviceTree, MachineDataListsTheUuidsInByteOrder) {
    const std::set<std::string> before = braced_names_in_tmp();
    EXPECT_EQ(util::get_machine_specific_data(false, paths_),
              std::string(kRootUuid) + "\n" + kOpticalUuid + "\ndead-link\n");
    EXPECT_EQ(util::get_machine_specific_data(true, paths_), std::string(kRootUuid) + "\ndead-link\n");
    EXPECT_TRUE(no_new_braced_names_in_tmp(before));  // the temporary files are gone
}

TEST_F(FakeDeviceTree, OpticalUuidsAreRemovedFromAnyText) {
    std::string text = std::string("x ") + kOpticalUuid + "\n" + kRootUuid;
    util::remove_optical_drive_uuids(text, paths_);
    EXPECT_EQ(text, std::string("x\n") + kRootUuid);
}

TEST(MachineSpecificData, HostWithoutUuidLinksHasNoData) {
    if (boost::filesystem::exists("/dev/disk/by-uuid")) {
        GTEST_SKIP() << "this host names its disks by UUID";
    }
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { util::get_machine_specific_data(true); }),
              "Unable to get specific data: source is empty");
}

TEST(EraseWord, TakesTheWordWithTheWhiteSpaceThatSeparatesIt) {
    const struct {
        std::string text;
        std::string word;
        std::string expected;
    } cases[] = {
        {"a\nb\nc\n", "b", "a\nc\n"},
        {"a\nb\nc\n", "a", "b\nc\n"},
        {"a\nb\nc\n", "c", "a\nb\n"},
        {"  a  ", "a", ""},
        {"a", "a", ""},
        {"  a\nb", "a", "  b"},
        {"a\nb", "z", "a\nb"},
        {"ab ab", "ab", "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + "|" + c.word);
        std::string text = c.text;
        util::erase_word(text, c.word);
        EXPECT_EQ(text, c.expected);
    }
}

TEST(RootfsUuid, HostWithoutUuidLinksFailsThroughBothMethods) {
    if (boost::filesystem::exists("/dev/disk/by-uuid")) {
        GTEST_SKIP() << "this host names its disks by UUID";
    }
    EXPECT_EQ(what_of<std::runtime_error>([] { util::get_rootfs_uuid(); }),
              "Failed to get rootfs UUID by /proc/mounts");
}

TEST(FileDevice, NumbersOfLstatOrTheErrno) {
    struct stat root {};
    ASSERT_EQ(lstat("/", &root), 0);
    EXPECT_EQ(util::get_file_device("/"), root.st_dev);
    struct stat null_device {};
    ASSERT_EQ(lstat("/dev/null", &null_device), 0);
    EXPECT_EQ(util::get_file_rdev("/dev/null"), null_device.st_rdev);
    EXPECT_EQ(what_of<posix::errno_exc_t>([] { util::get_file_rdev("/nonexistent/node"); }),
              "No such file or directory\nFailed to get file system object info: '/nonexistent/node'");
}

TEST(OsInfo, FieldsOfUname) {
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    const SOsInfo info = GetOsInfo();
    EXPECT_EQ(info.system_name, names.sysname);
    EXPECT_EQ(info.node_name, names.nodename);
    EXPECT_EQ(info.release, names.release);
    EXPECT_EQ(info.machine, names.machine);
}

}  // namespace
