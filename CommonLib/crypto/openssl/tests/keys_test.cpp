#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/aes_key_iv_blob.h"
#include "CommonLib/crypto/openssl/key.h"
#include "CommonLib/crypto/openssl/tests/key_test_support.h"
#include "CommonLib/errors/runtime_exc.h"
#include "tests/support/allocation_watch.h"
#include "tests/support/what_of.h"

namespace {

using crypto::CAesKeyIVBlob;
using crypto::CKey;
using test_support::AesBlobOf;
using test_support::CountingBytes;
using test_support::LeWord;
using test_support::SecureOf;
using test_support::SharedSecureOf;
using test_support::TextOf;
using test_support::what_of;

TEST(KeyTypeNames, NameTheFourTypesAndNumberTheRest) {
    const struct {
        int type;
        const char* text;
    } cases[] = {
        {0, "enPrivateKey"}, {1, "enPublicKey"}, {2, "enAESIVKey"}, {101, "enUnknownKey"}, {5, "5"}, {7, "7"},
        {-1, "-1"}};
    for (const auto& c : cases) {
        EXPECT_EQ(crypto::CKeyTypeToString(c.type), c.text);
    }
}

TEST(AesKeyIVBlob, SerializesThePackedHeaderThenKeyThenIv) {
    const std::string key = CountingBytes(32, 0x40);
    const std::string iv = CountingBytes(16, 0xa0);
    const std::string expected = std::string(18, '\0') + LeWord(32) + LeWord(16) + key + iv;
    ASSERT_EQ(expected.size(), 74u);
    EXPECT_EQ(AesBlobOf(key, iv), expected);
}

TEST(AesKeyIVBlob, ReadsKeyAndIvWhateverTheReservedBytesAndTrailer) {
    const std::string key = CountingBytes(32, 0x40);
    const std::string iv = CountingBytes(16, 0xa0);
    std::string bytes = AesBlobOf(key, iv) + "trailer";
    std::fill(bytes.begin(), bytes.begin() + 18, '\xff');
    const auto blob = CAesKeyIVBlob::Deserialize(SharedSecureOf(bytes));
    ASSERT_EQ(blob->GetKeySize(), 32u);
    ASSERT_EQ(blob->GetIvSize(), 16u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob->GetKeyData()), 32), key);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob->GetIvData()), 16), iv);
}

TEST(AesKeyIVBlob, EmptyOrMissingArraysGiveNullData) {
    const auto empty = CAesKeyIVBlob::Deserialize(SharedSecureOf(std::string(26, '\0')));
    EXPECT_EQ(empty->GetKeyData(), nullptr);
    EXPECT_EQ(empty->GetIvData(), nullptr);
    EXPECT_EQ(empty->GetKeySize(), 0u);

    const CAesKeyIVBlob no_iv(SharedSecureOf("k"), nullptr);
    EXPECT_NE(no_iv.GetKeyData(), nullptr);
    EXPECT_EQ(no_iv.GetIvData(), nullptr);
    EXPECT_EQ(TextOf(*no_iv.Serialize()), std::string(18, '\0') + LeWord(1) + LeWord(0) + "k");
}

// A stated length is checked against the bytes the blob holds before an array is made for it:
// a 40-byte blob stating a 4 GiB key allocates nothing of that size.
TEST(AesKeyIVBlob, ShortBlobsFailNamingTheirSize) {
    const std::string header_32_16 = std::string(18, '\0') + LeWord(32) + LeWord(16);
    const struct {
        const char* what;
        std::string bytes;
        std::string error;
    } cases[] = {
        {"short header", std::string(10, '\0'),
         "Failed to retrieve value from the binary stream: received less bytes (10) than expected (26).\n"
         "--tr:Failed to deserialize AES key/IV blob, specified data size: '10'."},
        {"32-byte key, 10 bytes there", header_32_16 + std::string(10, 'k'),
         "Failed to retrieve value from the binary stream: received less bytes (10) than expected (32).\n"
         "--tr:Failed to deserialize AES key/IV blob, specified data size: '36'."},
        {"whole key, IV cut", header_32_16 + std::string(32, 'k') + "iv",
         "Failed to retrieve value from the binary stream: received less bytes (2) than expected (16).\n"
         "--tr:Failed to deserialize AES key/IV blob, specified data size: '60'."},
        {"4 GiB key stated in 40 bytes",
         std::string(18, '\0') + LeWord(0xffffffffu) + LeWord(0) + std::string(14, 'k'),
         "Failed to retrieve value from the binary stream: received less bytes (14) than expected "
         "(4294967295).\n"
         "--tr:Failed to deserialize AES key/IV blob, specified data size: '40'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto blob = SharedSecureOf(c.bytes);
        test_support::allocation_watch_t watch;
        ASSERT_EQ(watch.hooked(), test_support::kAllocationsWatched);
        EXPECT_EQ(what_of([&] { CAesKeyIVBlob::Deserialize(blob); }), c.error);
        if (watch.hooked()) {
            EXPECT_LT(watch.largest(), 4096u);
        }
    }
}

TEST(Key, CopiesItsBytesAndACloneOutlivesTheSource) {
    crypto::secure_array_t bytes = SecureOf("-----BEGIN PUBLIC KEY-----");
    auto key = boost::make_shared<CKey>(crypto::enPublicKey, bytes);
    bytes[0] = 'X';
    EXPECT_EQ(TextOf(key->GetBlob()), "-----BEGIN PUBLIC KEY-----");
    EXPECT_TRUE(key->IsSecret());

    const boost::shared_ptr<CKey> clone = key->Clone();
    EXPECT_NE(clone->GetBlob().data(), key->GetBlob().data());
    key.reset();
    EXPECT_EQ(clone->GetType(), crypto::enPublicKey);
    EXPECT_EQ(TextOf(clone->GetBlob()), "-----BEGIN PUBLIC KEY-----");
}

TEST(Key, GivesItsAesKeyAndIvOnlyForTheAesType) {
    const std::string key = CountingBytes(32, 1);
    const std::string iv = CountingBytes(16, 0x80);
    const auto aes = CKey(crypto::enAESIVKey, SecureOf(AesBlobOf(key, iv))).GetAesKeyIV();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(aes->GetKeyData()), aes->GetKeySize()), key);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(aes->GetIvData()), aes->GetIvSize()), iv);

    const struct {
        int type;
        std::string bytes;
        std::string error;
    } cases[] = {
        {crypto::enPrivateKey, AesBlobOf(key, iv),
         "Unexpected key type: 'enPrivateKey'.\n--tr:Failed to cast key blob to AES key."},
        {crypto::enPublicKey, "PEM",
         "Unexpected key type: 'enPublicKey'.\n--tr:Failed to cast key blob to AES key."},
        {7, "", "Unexpected key type: '7'.\n--tr:Failed to cast key blob to AES key."},
        {crypto::enAESIVKey, std::string(18, '\0') + LeWord(32) + LeWord(16) + std::string(10, 'k'),
         "Failed to retrieve value from the binary stream: received less bytes (10) than expected (32).\n"
         "--tr:Failed to deserialize AES key/IV blob, specified data size: '36'.\n"
         "--tr:Failed to cast key blob to AES key."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const CKey wrong(c.type, SecureOf(c.bytes));
        EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { wrong.GetAesKeyIV(); }), c.error);
    }
}

}  // namespace
