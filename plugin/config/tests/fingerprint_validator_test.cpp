// The server certificate pin and the recovery token behind it, on certificates made at test time.
#include <algorithm>
#include <cctype>
#include <string>

#include <stdlib.h>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "plugin/config/fingerprint_validator.h"
#include "plugin/config/recovery_token_accessor.h"
#include "plugin/secrets/password_decrypt_exc.h"
#include "plugin/secrets/plugin_data_encryptor.h"
#include "plugin/secrets/tests/fake_machine.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"
#include "tests/support/what_of.h"

namespace {

using crypto::openssl::CX509;
using plug_common::CFingerprintMismatchedException;
using test_support::what_of;

// The lambda takes unsigned char because std::tolower is undefined for a negative value, which a
// plain char above 127 can be.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// "AA:BB:..." from "AABB...".
std::string WithColons(const std::string& hex) {
    std::string text;
    for (size_t i = 0; i < hex.size(); i += 2) {
        // Takes two digits a turn: "AABB" gives "AA" at i = 0 and ":BB" at i = 2. An empty text
        // stays empty, and an odd last digit would form a group of its own, as substr stops at the
        // end.
        text += (i == 0 ? "" : ":") + hex.substr(i, 2);
    }
    return text;
}

// Shares one self-signed certificate among the tests of a suite, so it is made once per suite and
// not per test. A fixture derived from this one inherits the static set-up and gets a certificate
// of its own when its suite starts. server() may be used only between SetUpTestSuite and
// TearDownTestSuite.
class FingerprintTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new boost::shared_ptr<CX509>(CX509::CreateFromX509(
            test_support::TestIdentity::SelfSigned(test_support::CertSpec()).cert.Get()));
    }
    static void TearDownTestSuite() { delete server_; }
    static const boost::shared_ptr<CX509>& server() { return *server_; }

    static boost::shared_ptr<CX509>* server_;
};

boost::shared_ptr<CX509>* FingerprintTest::server_ = nullptr;

TEST_F(FingerprintTest, EitherThumbprintInEitherCaseIsAcceptedAndNothingElse) {
    const std::string sha1 = server()->GetSha1Thumbprint();
    const std::string sha256 = server()->GetSha256Thumbprint();
    // A pin must be the whole SHA-1 or SHA-256 thumbprint, with letter case ignored. Colons, a
    // trailing space or a dropped first digit make it a mismatch: nothing is trimmed and no part
    // of a thumbprint matches.
    const struct {
        std::string fingerprint;
        bool accepted;
    } cases[] = {
        {sha1, true},          {Lower(sha1), true}, {sha256, true},
        {Lower(sha256), true}, {"AA:BB:CC", false}, {WithColons(sha1), false},
        {sha1 + " ", false},   {"", false},         {sha1.substr(1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fingerprint);
        for (const bool storing : {false, true}) {
            // The storing validator takes an empty fingerprint as "nothing pinned yet" and stores
            // the server it sees, so this case is left to the fixture below; the plain validator
            // refuses it.
            if (storing && c.fingerprint.empty()) {
                continue;
            }
            const std::string error = what_of([&] {
                try {
                    if (storing) {
                        plug_common::CConfigFingerprintValidatorWithStoring(c.fingerprint).Validate(server());
                    } else {
                        plug_common::CConfigFingerprintValidator(c.fingerprint).Validate(server());
                    }
                } catch (const CFingerprintMismatchedException& e) {
                    // The class survives a stored copy raised again.
                    EXPECT_THROW(e.clone()->raise(), CFingerprintMismatchedException);
                    // Without the rethrow what_of would report that nothing was thrown, and the
                    // message could not be compared.
                    throw;
                }
            });
            EXPECT_EQ(error, c.accepted ? "<nothing thrown>"
                                        : "Unknown Kavor Hqs server fingerprint [" + c.fingerprint + "]");
        }
    }
}

// The program's folder named by "SELFTAR_PATH" for one test: the configuration lies in its parent.
class TrustOnFirstUseTest : public FingerprintTest {
protected:
    void SetUp() override {
        // The variable has to be set before a storing validator looks for its configuration. It is
        // process-wide, so TearDown takes it away again for the tests that follow.
        boost::filesystem::create_directories(program_);
        ::setenv("SELFTAR_PATH", program_.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("SELFTAR_PATH"); }
    std::string config() const { return folder_.path() + "/kavor_config.xml"; }

    // Declared before program_, whose initializer calls folder_.path(): members are initialized in
    // the order of declaration.
    test_support::temp_folder_t folder_{"kavor tofu"};
    const std::string program_ = folder_.path() + "/bin";
};

TEST_F(TrustOnFirstUseTest, TheFirstServerIsStoredAndEveryLaterOneMustMatchIt) {
    // The same validator object serves all three calls and was built with an empty pin, so the
    // later results depend on the fingerprint stored by the first call, not on the constructor's
    // argument.
    plug_common::CConfigFingerprintValidatorWithStoring validator("");
    validator.Validate(server());
    const std::string stored = test_support::read_file(config());
    EXPECT_NE(stored.find("hqsFingerprint=\"" + server()->GetSha1Thumbprint() + "\""), std::string::npos);
    EXPECT_EQ(test_support::mode_of(config()), 0600u);

    // The second run validates the stored fingerprint and leaves the file as it was.
    validator.Validate(server());
    EXPECT_EQ(test_support::read_file(config()), stored);

    // Made from the same default spec as the shared certificate, yet it is a separate identity
    // with another thumbprint.
    const auto other =
        CX509::CreateFromX509(test_support::TestIdentity::SelfSigned(test_support::CertSpec()).cert.Get());
    EXPECT_EQ(what_of([&] {
                  try {
                      validator.Validate(other);
                  } catch (const CFingerprintMismatchedException&) {
                      throw;  // the class passes through the trace line
                  }
              }),
              "Unknown Kavor Hqs server fingerprint [" + server()->GetSha1Thumbprint() +
                  "]\n--tr:Failed to save the HQS fingerprint in the configuration file");
    EXPECT_EQ(test_support::read_file(config()), stored);
}

TEST_F(TrustOnFirstUseTest, AConfigurationThatCannotBeLoadedRefusesTheServer) {
    // -1 cannot become the unsigned number the loader needs. No pin is given either, and the
    // failed load must not pass for a first use, so the server is refused.
    test_support::write_file(config(),
                             "<Config><HQSConnectionParams hqsOverallReconnectTimeoutSec=\"-1\" /></Config>");
    EXPECT_EQ(
        what_of([&] { plug_common::CConfigFingerprintValidatorWithStoring("").Validate(server()); }),
        "bad numeric conversion: negative overflow\nFailed to load backup server connection parameters\n"
        "--tr:Failed to save the HQS fingerprint in the configuration file");
}

TEST_F(FingerprintTest, TheRecoveryTokenGoesOnlyToThePinnedServer) {
    test_support::fake_machine_t machine("0f6b3c9e-1d2a-4b5c-8d7e-9f0a1b2c3d4e");
    const auto encryptor = boost::make_shared<plug_common::CPluginMachineKeyDataEncryptor>(machine.paths());
    const std::string stored = encryptor->Encrypt("recovery token");
    const auto other =
        CX509::CreateFromX509(test_support::TestIdentity::SelfSigned(test_support::CertSpec()).cert.Get());

    // The pin is given in lower case to show that the accessor compares as the validators do.
    plug_common::CConfigRecoveryTokenAccessor pinned(
        Lower(server()->GetSha1Thumbprint()),
        plug_common::CEncryptedString::FromEncrypted(stored, encryptor));
    EXPECT_EQ(pinned.GetRecoveryToken(server()), "recovery token");

    // A stored text that cannot decrypt shows that the wrong server gets nothing decrypted: the
    // mismatch comes first.
    plug_common::CConfigRecoveryTokenAccessor undecryptable(
        server()->GetSha1Thumbprint(), plug_common::CEncryptedString::FromEncrypted("=", encryptor));
    try {
        undecryptable.GetRecoveryToken(other);
        ADD_FAILURE() << "handed out";
    } catch (const CFingerprintMismatchedException& e) {
        EXPECT_STREQ(e.what(), ("Unknown Kavor Hqs server fingerprint [" + server()->GetSha1Thumbprint() +
                                "]\n--tr:Failed to get recovery token from config.")
                                   .c_str());
    }
    // The right server with it: the decryption failure, its class kept.
    try {
        // Same accessor, other certificate: the pin now matches, so the call gets as far as the
        // decryption and fails there.
        undecryptable.GetRecoveryToken(server());
        ADD_FAILURE() << "handed out";
    } catch (const plug_common::exceptions::CPasswordDecryptExc& e) {
        EXPECT_STREQ(e.what(), "Failed to decrypt password\n--tr:Failed to get recovery token from config.");
    }
}

}  // namespace
