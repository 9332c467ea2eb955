// The machine-bound key over a device tree of the test's own (the path provider of the machine
// data), checked against the openssl command: the passwords are its MD5 and SHA-256 of the
// listing and the root UUID, the ciphertext its AES-256-CBC under its PBKDF2 of password and salt.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/array.h"
#include "network/machine_bound_key.h"
#include "network/tests/machine_key_checks.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using test_support::BytesText;
using test_support::HexOf;
using test_support::OpensslDigestHex;
using test_support::OpensslPbkdf2Sealed;
using test_support::what_of;

const char kMachineRootUuid[] = "0f6b3c9e-1d2a-4b5c-8d7e-9f0a1b2c3d4e";
const char kMachineDataUuid[] = "5A1E-77C2";
const char kMachineOpticalUuid[] = "cafe";

// A path as the mount table writes it: blanks as "\040".
std::string mount_table_path(const std::string& path) {
    std::string text;
    for (const char c : path) {
        text += c == ' ' ? std::string("\\040") : std::string(1, c);
    }
    return text;
}

// A device tree: "dev/vda1" and "dev/vdb1" (plain files standing for the disks) with their links
// under "dev/disk/by-uuid/", and a mount table that names "dev/vda1" as the root's device. The
// optical drive ("dev/sr0" with its link) comes with add_optical_drive.
class MachineKeyTree : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string dev = folder_.path() + "/dev";
        boost::filesystem::create_directories(dev + "/disk/by-uuid");
        test_support::write_file(dev + "/vda1", "");
        test_support::write_file(dev + "/vdb1", "");
        ASSERT_EQ(symlink("../../vda1", (dev + "/disk/by-uuid/" + kMachineRootUuid).c_str()), 0);
        ASSERT_EQ(symlink("../../vdb1", (dev + "/disk/by-uuid/" + kMachineDataUuid).c_str()), 0);
        paths_.dev = dev + "/";
        paths_.disk_by_uuid = dev + "/disk/by-uuid/";
        paths_.mounts = folder_.path() + "/mounts";
        paths_.machine_id = folder_.path() + "/machine-id";  // none until a test writes it
        test_support::write_file(
            paths_.mounts, "proc /proc proc rw 0 0\n" + mount_table_path(dev + "/vda1") + " / ext4 rw 0 0\n");
    }

    void add_optical_drive() {
        test_support::write_file(paths_.dev + "sr0", "");
        ASSERT_EQ(symlink("../../sr0", (paths_.disk_by_uuid + kMachineOpticalUuid).c_str()), 0);
    }

    std::string key_of(int type) { return BytesText(DeriveMachineBoundKey(type, paths_)); }

    test_support::temp_folder_t folder_{"kavor machine key"};
    util::SDevicePaths paths_;
};

// Listing order as `ls` with LC_ALL=C gives it: byte order.
const std::string kMachineListing = std::string(kMachineRootUuid) + "\n" + kMachineDataUuid + "\n";
const std::string kMachineListingWithOptical =
    std::string(kMachineRootUuid) + "\n" + kMachineDataUuid + "\n" + kMachineOpticalUuid + "\n";

TEST_F(MachineKeyTree, TypesZeroAndOneAreTheMd5OfTheListingAndEqualWithoutAnOpticalDrive) {
    const std::string zero = key_of(0);
    EXPECT_EQ(zero.size(), 16u);
    EXPECT_EQ(HexOf(zero), OpensslDigestHex("md5", kMachineListing));
    EXPECT_EQ(key_of(1), zero);
}

TEST_F(MachineKeyTree, AnOpticalDriveChangesTypeZeroOnly) {
    const std::string one = key_of(1);
    const std::string two = key_of(2);
    add_optical_drive();
    EXPECT_EQ(HexOf(key_of(0)), OpensslDigestHex("md5", kMachineListingWithOptical));
    EXPECT_EQ(key_of(1), one);
    EXPECT_EQ(key_of(2), two);
}

TEST_F(MachineKeyTree, AnotherFileSystemChangesTypesZeroAndOneButNotTwo) {
    const std::string zero = key_of(0);
    const std::string two = key_of(2);
    test_support::write_file(paths_.dev + "vdc1", "");
    ASSERT_EQ(symlink("../../vdc1", (paths_.disk_by_uuid + "77aa-0001").c_str()), 0);
    EXPECT_NE(key_of(0), zero);
    EXPECT_NE(key_of(1), zero);
    EXPECT_EQ(key_of(2), two);
}

TEST_F(MachineKeyTree, TypeTwoIsTheSha256OfTheRootUuidElseOfTheTypeOneListing) {
    const std::string two = key_of(2);
    EXPECT_EQ(two.size(), 32u);
    EXPECT_EQ(HexOf(two), OpensslDigestHex("sha256", kMachineRootUuid));

    // No root UUID to be found: the listing without optical drives, still under SHA-256.
    add_optical_drive();
    boost::filesystem::remove(paths_.mounts);
    const std::string fallback = key_of(2);
    EXPECT_EQ(HexOf(fallback), OpensslDigestHex("sha256", kMachineListing));
}

TEST_F(MachineKeyTree, UnknownTypesAndMissingDataFailUnderOneTraceLine) {
    for (const int type : {3, -1}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { DeriveMachineBoundKey(type, paths_); }),
                  "Wrong key type\n--tr:Failed to get specific data");
        EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { CreateMachineBoundCipher(type, paths_); }),
                  "Wrong key type\n--tr:Failed to get specific data");
    }
    boost::filesystem::remove_all(paths_.disk_by_uuid);
    boost::filesystem::create_directories(paths_.disk_by_uuid);
    for (const int type : {0, 1}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { DeriveMachineBoundKey(type, paths_); }),
                  "Unable to get specific data: source is empty\n--tr:Failed to get specific data");
    }
    // Type 2 tries the machine identifier last, so its failure is the one named.
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { DeriveMachineBoundKey(2, paths_); }),
              "Unable to get specific data: machine id is missing\n--tr:Failed to get specific data");
    for (const std::string& blank : {std::string(), std::string(" \n\t\n"), std::string(4097, 'a')}) {
        SCOPED_TRACE(blank.size());
        test_support::write_file(paths_.machine_id, blank);
        EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { DeriveMachineBoundKey(2, paths_); }),
                  "Unable to get specific data: machine id is empty\n--tr:Failed to get specific data");
    }
}

// A host without udev's links (a container): type 2 is the SHA-256 of the machine identifier, as
// the file holds it without its line end, so that stored secrets are sealed there too; types 0
// and 1 keep failing.
TEST_F(MachineKeyTree, TypeTwoWithoutUdevLinksIsTheSha256OfTheMachineId) {
    const std::string id = "3d1219c7c4c5404aaa1f6d2a48adfda4";
    test_support::write_file(paths_.machine_id, id + "\n");
    const std::string with_links = key_of(2);
    EXPECT_EQ(HexOf(with_links), OpensslDigestHex("sha256", kMachineRootUuid));

    boost::filesystem::remove_all(paths_.disk_by_uuid);
    EXPECT_EQ(HexOf(key_of(2)), OpensslDigestHex("sha256", id));
    EXPECT_THROW(key_of(1), exc::runtime_exc_t);
}

TEST_F(MachineKeyTree, TheCipherIsOpensslsAesUnderPbkdf2OfPasswordAndSalt) {
    add_optical_drive();  // so that every type has a password of its own
    const std::string plain("machine\0bound \xff secret", 22);
    for (const int type : {0, 1, 2}) {
        SCOPED_TRACE(type);
        const auto cipher = CreateMachineBoundCipher(type, paths_);
        const std::string sealed =
            BytesText(*cipher->Encrypt(boost::make_shared<cnt::array_t<char>>(plain.begin(), plain.end())));
        EXPECT_EQ(sealed, OpensslPbkdf2Sealed(key_of(type), BytesText(BuiltInMachineKeySalt()), plain));
        // The same machine data, the same key and IV.
        EXPECT_EQ(
            BytesText(*CreateMachineBoundCipher(type, paths_)
                           ->Encrypt(boost::make_shared<cnt::array_t<char>>(plain.begin(), plain.end()))),
            sealed);
    }
    EXPECT_EQ(BuiltInMachineKeySalt().size(), 32u);
}

TEST_F(MachineKeyTree, EncryptedDataComesBackOnThisMachineOnly) {
    add_optical_drive();
    MachineBoundCipherHolder holder(paths_);
    const std::string secret("p\xc3\xa4ss\0word", 10);
    std::vector<unsigned char> sealed;
    MachineBoundEncrypt(holder, secret.data(), secret.size(), sealed);
    EXPECT_EQ(sealed.size(), 16u);
    std::vector<unsigned char> plain;
    MachineBoundDecrypt(holder, sealed.data(), sealed.size(), plain);
    EXPECT_EQ(BytesText(plain), secret);
    // A second holder derives the same key.
    std::vector<unsigned char> again;
    MachineBoundDecrypt(MachineBoundCipherHolder(paths_), sealed.data(), sealed.size(), again);
    EXPECT_EQ(again, plain);

    // The legacy decryption tries key types 1 and 0 only.
    std::vector<unsigned char> untouched{1, 2, 3};
    EXPECT_EQ(what_of([&] { MachineBoundDecryptLegacy(holder, sealed.data(), sealed.size(), untouched); }),
              "'Failed to final AES Decrypt context.' (error:1C800064:Provider routines::bad decrypt)\n"
              "--tr:Failed to decrypt buffer using AES algorithm, buffer size '16'.\n"
              "--tr:Failed to decrypt buffer using AES algorithm, buffer size '16'.");
    EXPECT_EQ(untouched, (std::vector<unsigned char>{1, 2, 3}));

    // Another machine: another root UUID.
    test_support::temp_folder_t other_folder("kavor other machine");
    util::SDevicePaths other = paths_;
    other.mounts = other_folder.path() + "/mounts";
    test_support::write_file(other.mounts, mount_table_path(paths_.dev + "vdb1") + " / ext4 rw 0 0\n");
    EXPECT_NE(what_of([&] {
                  MachineBoundDecrypt(MachineBoundCipherHolder(other), sealed.data(), sealed.size(), plain);
              }),
              "<nothing thrown>");
    EXPECT_EQ(BytesText(plain), secret);
}

TEST_F(MachineKeyTree, EmptyDataIsOnePaddingBlock) {
    MachineBoundCipherHolder holder(paths_);
    std::vector<unsigned char> sealed;
    MachineBoundEncrypt(holder, nullptr, 0, sealed);
    EXPECT_EQ(sealed.size(), 16u);
    std::vector<unsigned char> plain{9};
    MachineBoundDecrypt(holder, sealed.data(), sealed.size(), plain);
    EXPECT_TRUE(plain.empty());
}

TEST_F(MachineKeyTree, LegacyDecryptionReadsTypeOneElseTypeZeroData) {
    add_optical_drive();
    const MachineBoundCipherHolder holder(paths_);
    const std::string secret = "stored before key type 2";
    for (const int type : {1, 0}) {
        SCOPED_TRACE(type);
        const auto sealed =
            CreateMachineBoundCipher(type, paths_)
                ->Encrypt(boost::make_shared<cnt::array_t<char>>(secret.begin(), secret.end()));
        std::vector<unsigned char> plain;
        MachineBoundDecryptLegacy(holder, sealed->data(), sealed->size(), plain);
        EXPECT_EQ(BytesText(plain), secret);
    }
}

// Restores the built-in salt however the test ends: the setting is process-wide.
struct built_in_salt_guard_t {
    ~built_in_salt_guard_t() { SetMachineKeySalt(""); }
};

TEST_F(MachineKeyTree, TheSaltIsAProcessWideSettingWithTheBuiltInDefault) {
    const built_in_salt_guard_t guard;
    EXPECT_EQ(BytesText(MachineKeySalt()), BytesText(BuiltInMachineKeySalt()));
    const MachineBoundCipherHolder built_in(paths_);
    std::vector<unsigned char> sealed;
    MachineBoundEncrypt(built_in, "secret", 6, sealed);

    SetMachineKeySalt(std::string("site salt\0", 10));
    EXPECT_EQ(BytesText(MachineKeySalt()), std::string("site salt\0", 10));
    const MachineBoundCipherHolder site(paths_);
    std::vector<unsigned char> site_sealed;
    MachineBoundEncrypt(site, "secret", 6, site_sealed);
    EXPECT_EQ(BytesText(site_sealed),
              OpensslPbkdf2Sealed(key_of(2), std::string("site salt\0", 10), "secret"));
    std::vector<unsigned char> plain;
    EXPECT_NE(what_of([&] { MachineBoundDecrypt(site, sealed.data(), sealed.size(), plain); }),
              "<nothing thrown>");
    // A holder made before keeps its key.
    MachineBoundDecrypt(built_in, sealed.data(), sealed.size(), plain);
    EXPECT_EQ(BytesText(plain), "secret");

    SetMachineKeySalt("");
    EXPECT_EQ(BytesText(MachineKeySalt()), BytesText(BuiltInMachineKeySalt()));
    MachineBoundDecrypt(MachineBoundCipherHolder(paths_), sealed.data(), sealed.size(), plain);
    EXPECT_EQ(BytesText(plain), "secret");
}

TEST(MachineKeyHost, WithoutUuidLinksTheListingTypesFail) {
    if (boost::filesystem::exists("/dev/disk/by-uuid")) {
        GTEST_SKIP() << "this host names its disks by UUID";
    }
    for (const int type : {0, 1}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { DeriveMachineBoundKey(type); }),
                  "Unable to get specific data: source is empty\n--tr:Failed to get specific data");
    }
}

}  // namespace
