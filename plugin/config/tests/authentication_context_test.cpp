// The authentication records: stored certificate and key texts decoded back into their bytes
// with a machine key, the two kinds of recovery data, and the server parameters' defaults.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/base64.h"
#include "plugin/config/authentication_context.h"
#include "plugin/config/hqs_server.h"
#include "plugin/secrets/password_decrypt_exc.h"
#include "plugin/secrets/plugin_data_encryptor.h"
#include "plugin/secrets/tests/fake_machine.h"
#include "tests/support/what_of.h"

namespace {

using test_support::what_of;

// Hands out a fixed token and keeps the certificate it was asked with.
class fixed_token_accessor_t : public plug_common::IRecoveryTokenAccessor {
public:
    std::string GetRecoveryToken(const boost::shared_ptr<crypto::openssl::CX509>& certificate) override {
        asked_with = certificate;
        return "token-1";
    }
    boost::shared_ptr<crypto::openssl::CX509> asked_with;
};

class AuthenticationContextTest : public ::testing::Test {
protected:
    std::string stored(const std::string& plain) const {
        return plug_common::CEncryptedString::FromPlain(util::base64_encode(plain), encryptor_)
            .GetEncryptedText();
    }
    test_support::fake_machine_t machine_{"2c4b6a8e-0d1f-4e3a-9b5c-7d6e8f0a1b2c"};
    boost::shared_ptr<plug_common::CPluginMachineKeyDataEncryptor> encryptor_ =
        boost::make_shared<plug_common::CPluginMachineKeyDataEncryptor>(machine_.paths());
};

TEST_F(AuthenticationContextTest, StoredTextsDecodeToTheStoredCertificateAndKeyBytes) {
    const std::string certificate = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
    const std::string key = "-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\n";
    const plug_common::CAuthenticationContext context(stored(certificate), stored(key), encryptor_);
    EXPECT_EQ(std::string(context.GetCertificate()->begin(), context.GetCertificate()->end()), certificate);
    EXPECT_EQ(std::string(context.GetPrivateKey()->begin(), context.GetPrivateKey()->end()), key);
}

TEST_F(AuthenticationContextTest, ATextThatDoesNotDecryptMakesNoContext) {
    const std::string good = stored("fine");
    const std::string not_base64 = "not base64 at all!";
    const std::pair<std::string, std::string> rows[] = {{not_base64, good}, {good, not_base64}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first);
        EXPECT_THROW(plug_common::CAuthenticationContext(row.first, row.second, encryptor_),
                     plug_common::exceptions::CPasswordDecryptExc);
    }
}

TEST(HqsBackupRecoveryAuthData, HoldsEitherATokenAccessorOrCredentials) {
    const auto accessor = boost::make_shared<fixed_token_accessor_t>();
    const plug_common::CHqsBackupRecoveryAuthData token_kind(accessor);
    EXPECT_TRUE(token_kind.HasTokenAccessor());
    EXPECT_FALSE(token_kind.HasUser());
    EXPECT_EQ(token_kind.GetUser(), "");
    EXPECT_EQ(token_kind.GetDomain(), "");
    EXPECT_EQ(token_kind.GetPassword().GetEncryptedText(), "");
    EXPECT_EQ(token_kind.GetRecoveryToken(nullptr), "token-1");

    const plug_common::CHqsBackupRecoveryAuthData credentials(
        "CORP", "operator", plug_common::CEncryptedString::FromEncrypted("x"));
    EXPECT_FALSE(credentials.HasTokenAccessor());
    EXPECT_TRUE(credentials.HasUser());
    EXPECT_EQ(credentials.GetUser(), "operator");
    EXPECT_EQ(credentials.GetDomain(), "CORP");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { credentials.GetRecoveryToken(nullptr); }),
              "No recovery token accessor is available.");
}

TEST(HqsServerParameters, DefaultToTwoAttemptsOfTwoMinutesAndCopiesShareTheirMembers) {
    plug_common::CHqsServer::Parameters parameters;
    EXPECT_TRUE(parameters.id.IsNull());
    EXPECT_EQ(parameters.connectionAttemptsCount, 2);
    EXPECT_EQ(parameters.connectionTimeoutSec, 120);
    EXPECT_FALSE(parameters.useReconnectableConnection);
    EXPECT_EQ(parameters.overallReconnectTimeoutSec, 0u);
    EXPECT_EQ(parameters.reconnectAttemptIntervalSec, 0u);
    EXPECT_FALSE(parameters.certificate);
    EXPECT_FALSE(parameters.caVerification);
    parameters.certificate = plug_common::CAuthenticationContext::MakeByteVector();
    const plug_common::CHqsServer::Parameters copy = parameters;
    EXPECT_EQ(copy.certificate, parameters.certificate);
}

}  // namespace
