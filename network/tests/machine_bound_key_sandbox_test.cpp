// The machine-bound key from the machine's own paths: inside the sandbox, the UUID links that
// test_support::dev_disk_links_t makes under /dev/disk; the machine's /dev never changes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "network/machine_bound_key.h"
#include "network/tests/machine_key_checks.h"
#include "tests/support/dev_disk_links.h"
#include "tests/support/sandbox.h"

namespace {

using test_support::BytesText;
using test_support::HexOf;
using test_support::OpensslDigestHex;

const char kSandboxRootUuid[] = "0f6b3c9e-1d2a-4b5c-8d7e-9f0a1b2c3d4e";

TEST(MachineKeySandbox, TheKeysFollowTheLinksUnderDevDiskByUuid) {
    if (!test_support::in_sandbox()) {
        return;
    }
    const test_support::dev_disk_links_t disk;
    // An optical drive and a data disk, both plain files in the overlay alone.
    disk.add_file("sr0");
    disk.add_file("kavor-data");
    disk.link("cafe", "sr0");
    disk.link("5A1E-77C2", "kavor-data");
    const bool root = disk.link_root(kSandboxRootUuid);
    const std::string without_optical = (root ? std::string(kSandboxRootUuid) + "\n" : "") + "5A1E-77C2\n";

    EXPECT_EQ(HexOf(BytesText(DeriveMachineBoundKey(0))),
              OpensslDigestHex("md5", without_optical + "cafe\n"));
    EXPECT_EQ(HexOf(BytesText(DeriveMachineBoundKey(1))), OpensslDigestHex("md5", without_optical));
    // The root's UUID when its device has a node here, else the listing.
    EXPECT_EQ(HexOf(BytesText(DeriveMachineBoundKey(2))),
              OpensslDigestHex("sha256", root ? std::string(kSandboxRootUuid) : without_optical));

    const MachineBoundCipherHolder holder;
    std::vector<unsigned char> sealed;
    MachineBoundEncrypt(holder, "stored secret", 13, sealed);
    std::vector<unsigned char> plain;
    MachineBoundDecrypt(MachineBoundCipherHolder(), sealed.data(), sealed.size(), plain);
    EXPECT_EQ(BytesText(plain), "stored secret");
}

}  // namespace
