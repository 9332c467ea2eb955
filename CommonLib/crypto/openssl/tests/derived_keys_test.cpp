#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/cipher_context.h"
#include "CommonLib/crypto/openssl/key_id.h"
#include "CommonLib/crypto/openssl/tests/key_test_support.h"
#include "CommonLib/crypto/openssl/tests/run_program.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/filetime.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using crypto::CKeySet;
using test_support::CountingBytes;
using test_support::LowerHex;
using test_support::SecureOf;
using test_support::SharedSecureOf;
using test_support::TextOf;
using test_support::what_of;

// `openssl kdf`'s PBKDF2 of the password and salt: 48 bytes, lower-case hex.
std::string OpensslPbkdf2(const std::string& digest, int rounds, const std::string& password,
                          const std::string& salt) {
    const auto run = test_support::RunProgram(
        "/usr/bin/openssl",
        {"kdf", "-keylen", "48", "-kdfopt", "digest:" + digest, "-kdfopt", "hexpass:" + LowerHex(password),
         "-kdfopt", "hexsalt:" + LowerHex(salt), "-kdfopt", "iter:" + std::to_string(rounds), "PBKDF2"});
    EXPECT_EQ(run.exit_code, 0) << run.error;
    std::string hex;
    for (char c : run.output) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return hex;
}

// MD5 of the SHA-256 of the key bytes followed by the key-id salt, by `openssl dgst`.
std::string OpensslKeyId(const std::string& key) {
    test_support::temp_folder_t folder("kavor key id");
    const std::string input = folder.path() + "/key";
    const std::string sha = folder.path() + "/sha";
    const auto* salt = crypto::openssl::KeyIdSalt();
    test_support::write_file(
        input, key + std::string(reinterpret_cast<const char*>(salt), crypto::openssl::kKeyIdSaltSize));
    const auto first =
        test_support::RunProgram("/usr/bin/openssl", {"dgst", "-sha256", "-binary", "-out", sha, input});
    EXPECT_EQ(first.exit_code, 0) << first.error;
    const auto second = test_support::RunProgram("/usr/bin/openssl", {"dgst", "-md5", "-r", sha});
    EXPECT_EQ(second.exit_code, 0) << second.error;
    return second.output.substr(0, 32);
}

// Key and IV of the set's one key, concatenated.
std::string KeyAndIvOf(const CKeySet& set) {
    const auto keys = set.GetKeys();
    EXPECT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys.at(0)->GetType(), crypto::enAESIVKey);
    EXPECT_EQ(keys.at(0)->GetBlob().size(), 74u);
    const auto aes = keys.at(0)->GetAesKeyIV();
    return std::string(reinterpret_cast<const char*>(aes->GetKeyData()), aes->GetKeySize()) +
           std::string(reinterpret_cast<const char*>(aes->GetIvData()), aes->GetIvSize());
}

TEST(DerivedKeySets, AreOpensslsPbkdf2OfThePasswordAndSalt) {
    const std::string password = "p\xc3\xa4ssword";
    const std::string salt = CountingBytes(64, 0x21);
    const struct {
        uint8_t type;
        const char* digest;
        int rounds;
    } cases[] = {{0, "SHA1", 10000}, {1, "SHA256", 310000}, {2, "SHA256", 600000}};
    std::vector<std::string> keys;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        const auto cipher = crypto::CreateCipherContext(crypto::kAlgorithmAes256Cbc, true);
        auto salt_bytes = SharedSecureOf(salt);
        const auto set = cipher->DeriveKeySet(SecureOf(password), L"derived", salt_bytes, c.type);
        EXPECT_EQ(TextOf(*salt_bytes), salt);
        const std::string key_and_iv = KeyAndIvOf(*set);
        EXPECT_EQ(LowerHex(key_and_iv), OpensslPbkdf2(c.digest, c.rounds, password, salt));
        EXPECT_EQ(set->GetId()->ToString(), OpensslKeyId(key_and_iv.substr(0, 32)));
        EXPECT_EQ(set->GetRole(), crypto::kRoleUser);
        EXPECT_EQ(set->GetAlgorithm(), crypto::kAlgorithmAes256Cbc);
        EXPECT_EQ(set->GetDescription(), L"derived");
        EXPECT_TRUE(set->GetRepairRecords().empty());
        keys.push_back(key_and_iv);
    }
    EXPECT_NE(keys[0], keys[1]);
    EXPECT_NE(keys[1], keys[2]);
}

TEST(DerivedKeySets, AnEmptyPasswordIsAPassword) {
    const auto cipher = crypto::CreateCipherContext(crypto::kAlgorithmAes256Cbc, true);
    auto salt = SharedSecureOf("salt");
    const auto set = cipher->DeriveKeySet(crypto::secure_array_t(), L"", salt, 0);
    EXPECT_EQ(LowerHex(KeyAndIvOf(*set)), OpensslPbkdf2("SHA1", 10000, "", "salt"));
}

TEST(DerivedKeySets, AnEmptySaltIsReplacedByOneTheCallerKeeps) {
    const crypto::secure_array_t password = SecureOf("machine");
    for (const bool empty_pointer : {true, false}) {
        SCOPED_TRACE(empty_pointer);
        auto salt = empty_pointer ? boost::shared_ptr<crypto::secure_array_t>() : SharedSecureOf("");
        const auto first = crypto::CreateCipherContext(0, true)->DeriveKeySet(password, L"", salt, 0);
        ASSERT_TRUE(salt);
        ASSERT_EQ(salt->size(), 64u);
        const auto kept = salt;
        const auto again = crypto::CreateCipherContext(0, true)->DeriveKeySet(password, L"", salt, 0);
        EXPECT_EQ(salt, kept);
        EXPECT_EQ(*again->GetId(), *first->GetId());
        EXPECT_EQ(TextOf(again->GetKeys().at(0)->GetBlob()), TextOf(first->GetKeys().at(0)->GetBlob()));
    }
}

TEST(DerivedKeySets, AnUnknownTypeFailsAfterTheSaltWasMadeAndKeepsTheKeySet) {
    const auto cipher = crypto::CreateCipherContext(0, true);
    boost::shared_ptr<crypto::secure_array_t> salt;
    const auto derived = cipher->DeriveKeySet(SecureOf("one"), L"", salt, 0);
    const std::string sealed = TextOf(*cipher->Encrypt(SharedSecureOf("data")));
    salt.reset();
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { cipher->DeriveKeySet(SecureOf("two"), L"", salt, 3); }),
              "Unsupported password derived key type: [3]\n--tr:Failed to generate user AES key.");
    ASSERT_TRUE(salt);
    EXPECT_EQ(salt->size(), 64u);
    EXPECT_EQ(TextOf(*cipher->Encrypt(SharedSecureOf("data"))), sealed);
}

TEST(GeneratedKeySets, AreFreshRandomKeysWithTheirId) {
    const auto cipher = crypto::CreateCipherContext(crypto::kAlgorithmAes256Cbc, true);
    FILETIME before;
    util::get_system_time_as_filetime(before);
    const auto first = cipher->GenerateKeySet(L"first", crypto::kRoleAgent);
    const auto second = cipher->GenerateKeySet(L"second", crypto::kRoleSession);
    FILETIME after;
    util::get_system_time_as_filetime(after);
    EXPECT_NE(*first->GetId(), *second->GetId());
    for (const auto& set : {first, second}) {
        const std::string key_and_iv = KeyAndIvOf(*set);
        EXPECT_EQ(TextOf(set->GetKeys().at(0)->GetBlob()).substr(0, 26),
                  std::string(18, '\0') + test_support::LeWord(32) + test_support::LeWord(16));
        EXPECT_EQ(set->GetId()->ToString(), OpensslKeyId(key_and_iv.substr(0, 32)));
        EXPECT_TRUE(before <= set->GetCreationTime() && set->GetCreationTime() <= after);
        EXPECT_EQ(set->GetAlgorithm(), crypto::kAlgorithmAes256Cbc);
    }
    EXPECT_EQ(first->GetRole(), crypto::kRoleAgent);
    EXPECT_EQ(first->GetDescription(), L"first");
    // The context now encrypts with the last set.
    const auto sealed = cipher->Encrypt(SharedSecureOf("data"));
    EXPECT_EQ(TextOf(*crypto::CreateCipherContext(second, true)->Decrypt(sealed)), "data");
}

TEST(GeneratedKeySets, NeedAKnownAlgorithm) {
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] {
                  crypto::CreateCipherContext(boost::shared_ptr<CKeySet>(), true)->GenerateKeySet(L"", 1);
              }),
              "EvpCipher is not initialized.\n--tr:Failed to generate random AES key.");
    const std::string unknown = what_of([] { crypto::CreateCipherContext(7, true)->GenerateKeySet(L"", 1); });
    EXPECT_EQ(unknown.rfind("Unable to cast value from [i] to [m]. Value: [-1]", 0), 0u) << unknown;
    EXPECT_NE(unknown.find("--tr:Failed to generate random AES key."), std::string::npos);
}

}  // namespace
