// The machine-bound key from the machine's own paths: inside the sandbox, an overlay over /dev
// (so that /dev/disk can exist there alone) and a tmpfs at /dev/disk with the UUID links; the
// machine's /dev never changes.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include "CommonLib/threads/errno_exc.h"
#include "network/machine_bound_key.h"
#include "network/tests/machine_key_checks.h"
#include "tests/support/file_text.h"
#include "tests/support/sandbox.h"
#include "tests/support/temp_folder.h"

namespace {

using test_support::BytesText;
using test_support::HexOf;
using test_support::OpensslDigestHex;

const char kSandboxRootUuid[] = "0f6b3c9e-1d2a-4b5c-8d7e-9f0a1b2c3d4e";

// The node under /dev that stands for the device holding "/" (its name, such as "vda"), or ""
// when the root lives on a device without one.
std::string root_device_node() {
    struct stat root {};
    if (::stat("/", &root) != 0) {
        return "";
    }
    for (boost::filesystem::directory_iterator it("/dev"), end; it != end; ++it) {
        struct stat node {};
        if (::lstat(it->path().c_str(), &node) == 0 && S_ISBLK(node.st_mode) && node.st_rdev == root.st_dev) {
            return it->path().filename().string();
        }
    }
    return "";
}

// Mounts `type` at `target` for the scope; unmounts on the way out.
class scoped_mount_t {
public:
    scoped_mount_t(const std::string& type, const std::string& target, const std::string& options)
        : target_(target) {
        if (::mount(type.c_str(), target.c_str(), type.c_str(), 0, options.c_str()) != 0) {
            throw posix::errno_exc_t("mount " + type + " on " + target, errno);
        }
    }
    ~scoped_mount_t() { ::umount2(target_.c_str(), MNT_DETACH); }
    scoped_mount_t(const scoped_mount_t&) = delete;
    scoped_mount_t& operator=(const scoped_mount_t&) = delete;

private:
    std::string target_;
};

TEST(MachineKeySandbox, TheKeysFollowTheLinksUnderDevDiskByUuid) {
    if (!test_support::in_sandbox()) {
        return;
    }
    test_support::temp_folder_t layers("kavor-dev-layers");
    boost::filesystem::create_directories(layers.path() + "/upper");
    boost::filesystem::create_directories(layers.path() + "/work");
    const scoped_mount_t dev(
        "overlay", "/dev",
        "lowerdir=/dev,upperdir=" + layers.path() + "/upper,workdir=" + layers.path() + "/work");
    boost::filesystem::create_directories("/dev/disk");
    const scoped_mount_t disk("tmpfs", "/dev/disk", "mode=0755");
    boost::filesystem::create_directories("/dev/disk/by-uuid");
    // An optical drive and a data disk, both plain files in the overlay alone.
    test_support::write_file("/dev/sr0", "");
    test_support::write_file("/dev/kavor-data", "");
    ASSERT_EQ(symlink("../../sr0", "/dev/disk/by-uuid/cafe"), 0);
    ASSERT_EQ(symlink("../../kavor-data", "/dev/disk/by-uuid/5A1E-77C2"), 0);
    const std::string root = root_device_node();
    if (!root.empty()) {
        ASSERT_EQ(symlink(("../../" + root).c_str(),
                          (std::string("/dev/disk/by-uuid/") + kSandboxRootUuid).c_str()),
                  0);
    }
    const std::string without_optical =
        (root.empty() ? "" : std::string(kSandboxRootUuid) + "\n") + "5A1E-77C2\n";

    EXPECT_EQ(HexOf(BytesText(DeriveMachineBoundKey(0))),
              OpensslDigestHex("md5", without_optical + "cafe\n"));
    EXPECT_EQ(HexOf(BytesText(DeriveMachineBoundKey(1))), OpensslDigestHex("md5", without_optical));
    // The root's UUID when its device has a node here, else the listing.
    EXPECT_EQ(HexOf(BytesText(DeriveMachineBoundKey(2))),
              OpensslDigestHex("sha256", root.empty() ? without_optical : std::string(kSandboxRootUuid)));

    const MachineBoundCipherHolder holder;
    std::vector<unsigned char> sealed;
    MachineBoundEncrypt(holder, "stored secret", 13, sealed);
    std::vector<unsigned char> plain;
    MachineBoundDecrypt(MachineBoundCipherHolder(), sealed.data(), sealed.size(), plain);
    EXPECT_EQ(BytesText(plain), "stored secret");
}

}  // namespace
