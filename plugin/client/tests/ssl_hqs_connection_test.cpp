// The certificate connection against the central server's stand-in on loopback: the bytes of
// the authentication, the server's verdicts, a silent server, and the TLS link it ends in.
#include <string>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/crypto/openssl/key_pem.h"
#include "CommonLib/errors/runtime_exc.h"
#include "mtl/mtl_command.h"
#include "mtl/mtl_command_result.h"
#include "mtl/mtl_feature_set.h"
#include "plugin/client/ssl_hqs_connection.h"
#include "tests/support/hqs_test_server.h"
#include "tests/support/what_of.h"

namespace {

using test_support::what_of;

class SslHqsConnectionTest : public ::testing::Test {
protected:
    plug_common::CHqsServer::Parameters parameters() const {
        plug_common::CHqsServer::Parameters p;
        p.endpoint = server_.endpoint();
        p.caVerification = boost::make_shared<plug_common::CCAVerificationParameters>(
            std::vector<std::string>{}, plug_common::ProxyConfig());
        return p;
    }
    boost::shared_ptr<plug_common::CSslHqsConnection> connect(int timeout_ms = 10000) const {
        return boost::make_shared<plug_common::CSslHqsConnection>(
            parameters(), crypto::openssl::CX509::CreateFromPem(server_.client_certificate_pem()),
            crypto::openssl::PrivateKeyFromPem(server_.client_key_pem(), boost::none),
            io::CreateDisabledReconnectCtx(), timeout_ms);
    }
    test_support::hqs_test_server_t server_;
};

TEST_F(SslHqsConnectionTest, SendsTheTagAndTheThumbprintThenSpeaksFramesOverTls) {
    const auto connection = connect();
    const std::string thumbprint =
        crypto::openssl::CX509::CreateFromPem(server_.client_certificate_pem())->GetSha1Thumbprint();
    ASSERT_EQ(thumbprint.size(), 40u);
    EXPECT_EQ(server_.auth_bytes().at(0),
              std::string("CERT") + std::string("\x18\x00\x00\x00\x18\x00\x00\x00", 8) +
                  "AuthenticationProtocolV3" + std::string("\x28\x00\x00\x00\x28\x00\x00\x00", 8) +
                  thumbprint);
    // Two streams over one device; a command and its reply travel on them.
    const auto commands = connection->Connect();
    const auto replies = connection->Connect();
    EXPECT_NE(commands, replies);
    mtl::CMTLCommand("server", "CloseConnect", mtl::CMTLCommandArgs::Create())
        .Write(*mtl::CMtlFeatureSet::CreateDefault(), *commands);
    EXPECT_FALSE(mtl::CMTLCommandResult::Create(*mtl::CMtlFeatureSet::CreateDefault(), *replies)->IsFailed());
    ASSERT_EQ(server_.received().size(), 1u);
    EXPECT_EQ(server_.received()[0].method, "CloseConnect");
}

TEST_F(SslHqsConnectionTest, RefusedResultsNameTheServersVerdict) {
    const struct {
        int result;
        std::string line;
    } rows[] = {
        {1, "Bad authentication result: PersonalCertificateNotFound"},
        {2, "Bad authentication result: InvalidToken"},
        {7, "Unknown auth result: 7"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.result);
        test_support::hqs_test_server_t::script_t script;
        script.auth_result = row.result;
        server_.set_script(script);
        const std::string message = what_of<exc::runtime_exc_t>([&] { connect(); });
        EXPECT_NE(message.find(row.line), std::string::npos) << message;
        EXPECT_NE(message.find("Failed to connect to Kavor Hqs server by certificate."), std::string::npos);
    }
}

TEST_F(SslHqsConnectionTest, ASilentServerEndsTheConnectionAtTheTimeOut) {
    test_support::hqs_test_server_t::script_t script;
    script.silent_after_tag = true;
    server_.set_script(script);
    const std::string message = what_of<exc::runtime_exc_t>([&] { connect(1000); });
    EXPECT_EQ(message.substr(0, message.find("\n--tr:")),
              "Error by timeout.\nFailed to connect to Kavor Hqs server by certificate.")
        << message;
}

TEST(SslHqsConnection, AMissingCertificateOrKeyFailsBeforeAnyNetworkActivity) {
    plug_common::CHqsServer::Parameters parameters;
    parameters.endpoint = io::net::CNetworkEndpoint("127.0.0.1", 1);
    const std::string message = what_of<exc::runtime_exc_t>([&] {
        plug_common::CSslHqsConnection(parameters, nullptr, nullptr, io::CreateDisabledReconnectCtx(), 1000);
    });
    EXPECT_EQ(message.substr(0, message.find('\n')),
              "No certificate is available for connection to backup server.");
    EXPECT_NE(message.find(
                  "Failed to prepare certificate for HQS server [{00000000-0000-0000-0000-000000000000}]."),
              std::string::npos);
}

TEST(AuthenticationResult, ParsesAndNamesTheServersResult) {
    EXPECT_EQ(plug_common::ParseAuthenticationResult(R"(<ForeignSslAuthResult Result="2" />)"), 2);
    EXPECT_TRUE(plug_common::IsAuthenticationSucceeded(0));
    EXPECT_FALSE(plug_common::IsAuthenticationSucceeded(1));
    EXPECT_EQ(plug_common::AuthenticationResultToString(1), "PersonalCertificateNotFound");
    const std::string missing = what_of<exc::runtime_exc_t>(
        [] { plug_common::ParseAuthenticationResult("<ForeignSslAuthResult />"); });
    EXPECT_NE(missing.find("Attribute value is not specified. Attribute: [Result]."), std::string::npos);
    EXPECT_NE(missing.find("Failed to deserial from xml str: <ForeignSslAuthResult />"), std::string::npos);
}

}  // namespace
