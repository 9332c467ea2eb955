// Stored secrets under the machine-bound key, on device trees of the test's own: "this machine"
// and "another machine" differ in their root file system's UUID.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/text/base64.h"
#include "network/machine_bound_key.h"
#include "plugin/secrets/encrypted_string.h"
#include "plugin/secrets/password_decrypt_exc.h"
#include "plugin/secrets/plugin_data_encryptor.h"
#include "plugin/secrets/tests/fake_machine.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using plug_common::CEncryptedString;
using plug_common::CPluginMachineKeyDataEncryptor;
using test_support::what_of;

// The stored text of `plain` sealed with `key_type` on `machine`, as older writers stored it.
std::string SealedWithKeyType(const test_support::fake_machine_t& machine, int key_type,
                              const std::string& plain) {
    MachineBoundCipherHolder holder(machine.paths());
    holder.cipher = CreateMachineBoundCipher(key_type, machine.paths());
    std::vector<unsigned char> sealed;
    MachineBoundEncrypt(holder, plain.data(), plain.size(), sealed);
    return util::base64_encode(reinterpret_cast<const char*>(sealed.data()), sealed.size());
}

// Passes every call to the encryptor it wraps and keeps the stored texts asked to decrypt.
class recording_encryptor_t : public plug_common::crypter::IPluginDataEncryptor {
public:
    explicit recording_encryptor_t(boost::shared_ptr<CPluginMachineKeyDataEncryptor> real)
        : real_(std::move(real)) {}
    std::string Encrypt(const std::string& plain) const override { return real_->Encrypt(plain); }
    std::string Decrypt(const std::string& stored) const override {
        decrypted.push_back(stored);
        return real_->Decrypt(stored);
    }
    bool TryDecrypt(const std::string& stored, std::string& out) const override {
        decrypted.push_back(stored);
        return real_->TryDecrypt(stored, out);
    }
    mutable std::vector<std::string> decrypted;

private:
    boost::shared_ptr<CPluginMachineKeyDataEncryptor> real_;
};

class PluginDataEncryptorTest : public ::testing::Test {
protected:
    test_support::fake_machine_t here_{"0f6b3c9e-1d2a-4b5c-8d7e-9f0a1b2c3d4e"};
    test_support::fake_machine_t elsewhere_{"7d1c0a55-3e2b-4c1d-9a8b-1f2e3d4c5b6a"};
    boost::shared_ptr<CPluginMachineKeyDataEncryptor> encryptor_ =
        boost::make_shared<CPluginMachineKeyDataEncryptor>(here_.paths());
};

TEST_F(PluginDataEncryptorTest, SecretsRoundTripAsOneLineOfBase64) {
    EXPECT_EQ(encryptor_->Encrypt(""), "");
    EXPECT_EQ(encryptor_->Decrypt(""), "");
    const std::string texts[] = {
        "password",
        "P\xC3\xA4sswort \xE2\x9C\x93 \xE7\xA7\x98\xE5\xAF\x86",  // "Pässwort ✓ 秘密"
        std::string(100, 'x') + " and a trailing blank ",
        std::string("nul\0inside", 10),
    };
    for (const std::string& plain : texts) {
        SCOPED_TRACE(plain);
        const std::string stored = encryptor_->Encrypt(plain);
        EXPECT_TRUE(util::is_base64(stored)) << stored;
        EXPECT_EQ(stored.find('\n'), std::string::npos);
        EXPECT_EQ(encryptor_->Decrypt(stored), plain);
        std::string out = "stale";
        EXPECT_TRUE(encryptor_->TryDecrypt(stored, out));
        EXPECT_EQ(out, plain);
        // A stored text broken into lines still reads.
        std::string broken = stored;
        broken.insert(4, "\r\n").insert(10, "\n");
        EXPECT_EQ(encryptor_->Decrypt(broken), plain);
    }
}

TEST_F(PluginDataEncryptorTest, TextsThatAreNoBase64FailBeforeTheCipher) {
    for (const char* stored : {"=AAAA", "*QUJD", "\n\r"}) {
        SCOPED_TRACE(stored);
        EXPECT_EQ(what_of([&] { encryptor_->Decrypt(stored); }),
                  "Failed to decrypt data: unable to decode base64 part.");
        test_support::log_capture_t capture;
        std::string out = "stale";
        EXPECT_FALSE(encryptor_->TryDecrypt(stored, out));
        EXPECT_EQ(out, "");
        EXPECT_EQ(capture.bodies().rfind("plugin_co| ERR |Failed to decrypt data.\n", 0), 0u)
            << capture.bodies();
        EXPECT_NE(capture.bodies().find("Failed to decrypt data: unable to decode base64 part."),
                  std::string::npos);
    }
}

TEST_F(PluginDataEncryptorTest, ASecretOfAnotherMachineDoesNotDecryptHere) {
    const std::string stored = CPluginMachineKeyDataEncryptor(elsewhere_.paths()).Encrypt("secret");
    ASSERT_FALSE(stored.empty());
    // The cipher's own failure, as a rule the padding check.
    EXPECT_NE(what_of([&] { encryptor_->Decrypt(stored); }).find("Failed to final AES Decrypt context."),
              std::string::npos);

    test_support::log_capture_t capture;
    std::string out = "stale";
    EXPECT_FALSE(encryptor_->TryDecrypt(stored, out));
    EXPECT_EQ(out, "");
    EXPECT_EQ(capture.bodies().rfind("plugin_co| ERR |Failed to decrypt data.\n", 0), 0u) << capture.bodies();

    CEncryptedString held = CEncryptedString::FromEncrypted(stored, encryptor_);
    try {
        held.Decrypt();
        ADD_FAILURE() << "decrypted";
    } catch (const plug_common::exceptions::CPasswordDecryptExc& e) {
        EXPECT_STREQ(e.what(), "Failed to decrypt password");
        // The class survives a stored copy raised again.
        EXPECT_THROW(e.clone()->raise(), plug_common::exceptions::CPasswordDecryptExc);
    }
    test_support::log_capture_t second;
    EXPECT_EQ(held.GetPlainText(), "");
    const std::string log = second.bodies();
    const size_t reason = log.find("ERR |Failed to decrypt data.\n");
    const size_t ours = log.find("ERR |Failed to decrypt password\n");
    EXPECT_NE(reason, std::string::npos) << log;
    EXPECT_NE(ours, std::string::npos) << log;
    EXPECT_LT(reason, ours) << log;
    EXPECT_NE(log.find("An exception was thrown from thread ["), std::string::npos) << log;
    // Unchanged by the failures.
    EXPECT_EQ(held.GetEncryptedText(), stored);
}

TEST_F(PluginDataEncryptorTest, ValuesOfTheLegacyKeysReadOnlyAsNonFipsPasswords) {
    here_.add_optical_drive("cafe");
    const struct {
        int key_type;
        bool legacy_reads;
    } cases[] = {{1, true}, {0, true}, {2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key_type);
        const std::string stored = SealedWithKeyType(here_, c.key_type, "old password");
        std::string out;
        EXPECT_EQ(encryptor_->TryDecrypt(stored, out), c.key_type == 2);
        test_support::log_capture_t capture;
        out = "stale";
        EXPECT_EQ(encryptor_->TryDecryptNonFipsPassword(stored, out), c.legacy_reads);
        EXPECT_EQ(out, c.legacy_reads ? "old password" : "");
        EXPECT_EQ(capture.bodies().find("ERR |Failed to decrypt non-FIPS compliant password\n") !=
                      std::string::npos,
                  !c.legacy_reads)
            << capture.bodies();
    }
    std::string out = "stale";
    EXPECT_TRUE(encryptor_->TryDecryptNonFipsPassword("", out));
    EXPECT_EQ(out, "");
}

TEST_F(PluginDataEncryptorTest, AnEncryptedStringDecryptsOnceAndKeepsThePlainText) {
    const auto recorder = boost::make_shared<recording_encryptor_t>(encryptor_);
    CEncryptedString fresh = CEncryptedString::FromPlain("new secret", recorder);
    EXPECT_EQ(encryptor_->Decrypt(fresh.GetEncryptedText()), "new secret");
    EXPECT_EQ(fresh.Decrypt(), "new secret");
    EXPECT_TRUE(recorder->decrypted.empty());

    CEncryptedString read = CEncryptedString::FromEncrypted(fresh.GetEncryptedText(), recorder);
    EXPECT_EQ(read.Decrypt(), "new secret");
    EXPECT_EQ(read.GetPlainText(), "new secret");
    EXPECT_EQ(recorder->decrypted, std::vector<std::string>{fresh.GetEncryptedText()});

    EXPECT_EQ(CEncryptedString().Decrypt(), "");
    EXPECT_EQ(CEncryptedString::FromPlain("", recorder).GetEncryptedText(), "");
}

}  // namespace
