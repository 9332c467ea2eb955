// The token connections against the central server's stand-in on loopback (real kRPC transport,
// real TLS with certificates made at test time) and, for the identity-service connection, the
// identity-service stand-in as a real HTTPS child process; the default connection factory's
// choice among them and the certificate connection.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/text/base64.h"
#include "NetLib/netlib/identity_service_client.h"
#include "NetLib/netlib/tests/identity_test_support.h"
#include "mtl/mtl_command.h"
#include "mtl/mtl_command_result.h"
#include "mtl/mtl_feature_set.h"
#include "plugin/client/default_hqs_connection_factory.h"
#include "plugin/client/tests/recording_fingerprint_validator.h"
#include "plugin/client/token_hqs_connections.h"
#include "plugin/config/authentication_context.h"
#include "plugin/config/recovery_token_accessor.h"
#include "plugin/secrets/plugin_data_encryptor.h"
#include "plugin/secrets/tests/fake_machine.h"
#include "tests/support/hqs_test_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using test_support::what_of;

// u32 length word, u32 stored length, the bytes: a text blob of up to 1023 bytes.
std::string PlainBlob(const std::string& text) {
    std::string words(8, '\0');
    for (int i = 0; i < 4; ++i) {
        words[i] = words[4 + i] = static_cast<char>((text.size() >> (8 * i)) & 0xff);
    }
    return words + text;
}

uint32_t LengthWordOf(const std::string& blob) {
    const auto* b = reinterpret_cast<const unsigned char*>(blob.data());
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// A command and its reply over one of the connection's streams.
bool RunsACommand(plug_common::IHqsConnection& connection) {
    const auto stream = connection.Connect();
    mtl::CMTLCommand("server", "CloseConnect", mtl::CMTLCommandArgs::Create())
        .Write(*mtl::CMtlFeatureSet::CreateDefault(), *stream);
    return !mtl::CMTLCommandResult::Create(*mtl::CMtlFeatureSet::CreateDefault(), *stream)->IsFailed();
}

class TokenConnectionTest : public ::testing::Test {
protected:
    plug_common::CHqsServer::Parameters parameters() const {
        plug_common::CHqsServer::Parameters p;
        p.id = guid::guid_t("{6c1d1e52-55b0-4c52-9d2f-0b8f1c2d3e4f}");
        p.endpoint = server_.endpoint();
        p.caVerification = boost::make_shared<plug_common::CCAVerificationParameters>(
            std::vector<std::string>{}, plug_common::ProxyConfig());
        return p;
    }
    std::string server_sha1() const {
        return crypto::openssl::CX509::CreateFromPem(server_.server_certificate_pem())->GetSha1Thumbprint();
    }
    std::string endpoint_text() const { return server_.endpoint().ToString(); }

    test_support::fake_machine_t machine_{"0f6b3c9e-1d2a-4b5c-8d7e-9f0a1b2c3d4e"};
    boost::shared_ptr<plug_common::CPluginMachineKeyDataEncryptor> encryptor_ =
        boost::make_shared<plug_common::CPluginMachineKeyDataEncryptor>(machine_.paths());
    test_support::hqs_test_server_t server_;
};

class RecoveryTokenConnectionTest : public TokenConnectionTest {
protected:
    boost::shared_ptr<plug_common::CSslWithRecoveryAuthTokenHqsConnection> connect(const std::string& pin,
                                                                                   const std::string& token) {
        auto p = parameters();
        p.recoveryAuthentication = boost::make_shared<plug_common::CHqsBackupRecoveryAuthData>(
            boost::make_shared<plug_common::CConfigRecoveryTokenAccessor>(
                pin, plug_common::CEncryptedString::FromEncrypted(encryptor_->Encrypt(token), encryptor_)));
        return boost::make_shared<plug_common::CSslWithRecoveryAuthTokenHqsConnection>(
            p, io::CreateDisabledReconnectCtx());
    }
};

TEST_F(RecoveryTokenConnectionTest, SendsTheDecryptedTokenToThePinnedServer) {
    const auto connection = connect(server_sha1(), "recovery token");
    EXPECT_EQ(server_.auth_bytes().at(0), "CERT" + PlainBlob("TokenAuthV1"));
    EXPECT_EQ(server_.tokens().at(0), PlainBlob("recovery token"));
    EXPECT_TRUE(RunsACommand(*connection));

    // A token above 1023 bytes travels compressed.
    const auto long_one = connect(server_sha1(), std::string(1500, 't'));
    EXPECT_NE(LengthWordOf(server_.tokens().at(1)) & 0x80000000u, 0u);
    EXPECT_TRUE(RunsACommand(*long_one));
}

TEST_F(RecoveryTokenConnectionTest, AnotherServerGetsNoToken) {
    const std::string pin(40, 'A');
    try {
        connect(pin, "recovery token");
        ADD_FAILURE() << "connected";
    } catch (const plug_common::CFingerprintMismatchedException& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("Unknown Kavor Hqs server fingerprint [" + pin + "]", 0), 0u) << text;
        EXPECT_NE(text.find("\n--tr:Failed to get recovery token from config."), std::string::npos) << text;
        EXPECT_NE(
            text.find("\n--tr:Failed to establish ssl connection with hqs server [" + endpoint_text() + "]"),
            std::string::npos)
            << text;
    }
    EXPECT_TRUE(server_.tokens().empty());
}

// The identity service's stand-in: discovery at the well-known path, a password grant for "u"
// and "p" at "/oauth/token" answering `token` (or its default "token-for-u").
class IdentityServiceConnectionTest : public TokenConnectionTest {
protected:
    void start_identity_service(const std::string& token = "", const std::string& user = "u",
                                const std::string& password = "p") {
        web::json::value grant;
        grant["kind"] = web::json::value::string("token");
        grant["client_id"] = web::json::value::string(netlib::kIdentityServiceClientId);
        grant["user"] = web::json::value::string(user);
        grant["password"] = web::json::value::string(password);
        if (!token.empty()) {
            grant["response"] = web::json::value::string(R"({"access_token": ")" + token + R"("})");
        }
        const std::string script = test_support::service_script(
            {{"/.well-known/openid-configuration",
              test_support::static_route({{200, "OK",
                                           R"({"token_endpoint": "https://127.0.0.1:{port}/oauth/token",)"
                                           R"( "gss_supported_mechanism": 0})"}})},
             {"/oauth/token", grant}});
        identity_ = std::make_unique<test_support::identity_service_t>(folder_.path(), script,
                                                                       pki_.leaf_pem(), pki_.key_pem());
    }
    // The connection information naming the stand-in, with `extra` attributes.
    std::string info(const std::string& use_tls = "true", bool with_port = true) const {
        const auto der = pki_.ca_cert()->ToDer();
        return "<CForeignIdentityServiceConnectionInfo HostName=\"127.0.0.1\"" +
               (with_port ? " Port=\"" + std::to_string(identity_ ? identity_->port() : 1) + "\""
                          : std::string()) +
               " UseTls=\"" + use_tls + "\" CertificateBase64=\"" +
               util::base64_encode(reinterpret_cast<const char*>(der.data()), der.size()) + "\" />";
    }
    void serve_info(const std::string& text) {
        test_support::hqs_test_server_t::script_t script;
        script.identity_info = text;
        server_.set_script(script);
    }
    boost::shared_ptr<plug_common::CHqsIdentityServiceConnection> connect(const std::string& pin) {
        validator_ = boost::make_shared<test_support::recording_fingerprint_validator_t>(pin);
        const auto p = parameters();
        const auto login = boost::make_shared<plug_common::CHqsConnectionParams>(
            "u", "", p.hostName, plug_common::CEncryptedString::FromPlain("p", encryptor_), p.endpoint);
        return boost::make_shared<plug_common::CHqsIdentityServiceConnection>(
            p, login, validator_, io::CreateDisabledReconnectCtx());
    }

    test_support::temp_folder_t folder_{"kavor identity connection"};
    test_support::identity_pki_t pki_;
    std::unique_ptr<test_support::identity_service_t> identity_;
    boost::shared_ptr<test_support::recording_fingerprint_validator_t> validator_;
};

TEST_F(IdentityServiceConnectionTest, GetsItsTokenAtTheIdentityServiceAndPresentsIt) {
    start_identity_service();
    serve_info(info());
    const auto connection = connect(server_sha1());
    EXPECT_TRUE(validator_->asked());  // the stand-in's server is self-signed
    EXPECT_EQ(server_.auth_bytes().at(0), "CERT" + PlainBlob("JwtTokenAuthV1Tag"));
    EXPECT_EQ(server_.tokens().at(0), PlainBlob("token-for-u"));
    ASSERT_TRUE(connection->GetServerCertificate());
    EXPECT_EQ(connection->GetServerCertificate()->GetSha1Thumbprint(), server_sha1());
    EXPECT_EQ(connection->GetCertificateVerificationInfo()->GetVerifyError().GetError(),
              X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);
    // Two streams over the one link.
    const auto first = connection->Connect();
    const auto second = connection->Connect();
    EXPECT_NE(first, second);
    EXPECT_TRUE(RunsACommand(*connection));
    EXPECT_TRUE(RunsACommand(*connection));
    EXPECT_EQ(server_.connections(), 1);
}

TEST_F(IdentityServiceConnectionTest, ALongTokenTravelsCompressed) {
    start_identity_service(std::string(1500, 'j'));
    serve_info(info());
    const auto connection = connect(server_sha1());
    EXPECT_NE(LengthWordOf(server_.tokens().at(0)) & 0x80000000u, 0u);
    EXPECT_TRUE(RunsACommand(*connection));
}

TEST_F(IdentityServiceConnectionTest, RefusesBadConnectionInformationBeforeAnyRequest) {
    start_identity_service();
    const struct {
        std::string info;
        std::vector<std::string> lines;
    } cases[] = {
        {info("0"), {"Only TLS connections are allowed."}},
        {info("true", false),
         {"Attribute value is not specified. Attribute: [Port].",
          "\n--tr:Failed to receive identity service connection info."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info);
        serve_info(c.info);
        const std::string text = what_of<exc::exc_base_t>([&] { connect(server_sha1()); });
        for (const std::string& line : c.lines) {
            EXPECT_NE(text.find(line), std::string::npos) << text;
        }
        EXPECT_NE(
            text.find("\n--tr:Failed to establish ssl connection with hqs server [" + endpoint_text() + "]."),
            std::string::npos)
            << text;
    }
    EXPECT_EQ(identity_->request_log(), "");
    EXPECT_TRUE(server_.tokens().empty());
}

TEST_F(IdentityServiceConnectionTest, AServerWithAnotherFingerprintIsRefusedAndGetsNothing) {
    serve_info(info());
    const std::string pin(40, 'B');
    try {
        connect(pin);
        ADD_FAILURE() << "connected";
    } catch (const plug_common::CFingerprintMismatchedException& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("Unknown Kavor Hqs server fingerprint [" + pin + "]", 0), 0u) << text;
    }
    EXPECT_TRUE(validator_->asked());
    EXPECT_TRUE(server_.tokens().empty());
}

class HqsConnectionFactoryTest : public IdentityServiceConnectionTest {
protected:
    boost::shared_ptr<plug_common::CHqsServer::Parameters> factory_parameters() {
        auto p = boost::make_shared<plug_common::CHqsServer::Parameters>(parameters());
        p->userName = "u";
        p->password = plug_common::CEncryptedString::FromPlain("p", encryptor_);
        return p;
    }
    boost::shared_ptr<plug_common::CAuthenticationContext> client_context() const {
        auto bytes = [](const std::string& text) {
            return boost::make_shared<std::vector<unsigned char>>(text.begin(), text.end());
        };
        return boost::make_shared<plug_common::CAuthenticationContext>(
            bytes(server_.client_certificate_pem()), bytes(server_.client_key_pem()));
    }
    boost::shared_ptr<plug_common::CDefaultHqsConnectionFactory> factory() {
        validator_ = boost::make_shared<test_support::recording_fingerprint_validator_t>(server_sha1());
        return boost::make_shared<plug_common::CDefaultHqsConnectionFactory>(validator_);
    }
};

TEST_F(HqsConnectionFactoryTest, ABackupSessionIgnoresTheRecoveryData) {
    const struct {
        uint32_t session_type;
        std::string user, password, line;
    } cases[] = {
        {plug_common::Backup, "u", "p", "Use default data"},
        {plug_common::System, "ru", "rp", "Use recovery data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        start_identity_service("", c.user, c.password);
        serve_info(info());
        auto p = factory_parameters();
        p->recoveryAuthentication = boost::make_shared<plug_common::CHqsBackupRecoveryAuthData>(
            "", "ru", plug_common::CEncryptedString::FromPlain("rp", encryptor_));
        test_support::log_capture_t capture;
        const auto connection =
            factory()->CreateConnection(p, io::CreateDisabledReconnectCtx(), c.session_type, 10000);
        EXPECT_EQ(server_.tokens().back(), PlainBlob("token-for-" + c.user));
        const std::string log = capture.bodies();
        EXPECT_NE(log.find("Creating regular HQS connection"), std::string::npos) << log;
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        EXPECT_TRUE(RunsACommand(*connection));
    }
}

TEST_F(HqsConnectionFactoryTest, ARecoveryTokenWinsOverEveryCertificate) {
    auto p = factory_parameters();
    p->recoveryAuthentication = boost::make_shared<plug_common::CHqsBackupRecoveryAuthData>(
        boost::make_shared<plug_common::CConfigRecoveryTokenAccessor>(
            server_sha1(),
            plug_common::CEncryptedString::FromEncrypted(encryptor_->Encrypt("rt"), encryptor_)));
    p->entityContexts["entity"] = client_context();
    p->defaultEntityContext = client_context();
    p->certificate = boost::make_shared<std::vector<unsigned char>>(3, 0);
    test_support::log_capture_t capture;
    const auto connection =
        factory()->CreateConnection(p, io::CreateDisabledReconnectCtx(), plug_common::System,
                                    plug_common::CDbEntityAuthContext::Create(*p, "entity"), 10000);
    EXPECT_EQ(server_.auth_bytes().at(0), "CERT" + PlainBlob("TokenAuthV1"));
    EXPECT_EQ(server_.tokens().at(0), PlainBlob("rt"));
    EXPECT_NE(capture.bodies().find("Creating SSL HQS connection (recovery token)"), std::string::npos);
    EXPECT_TRUE(RunsACommand(*connection));
}

TEST_F(HqsConnectionFactoryTest, TheDefaultEntityContextIsPreferredToTheCertificateBytes) {
    auto p = factory_parameters();
    p->defaultEntityContext = client_context();
    p->certificate = boost::make_shared<std::vector<unsigned char>>(3, 0);  // no PKCS#12 container
    const auto connection =
        factory()->CreateConnection(p, io::CreateDisabledReconnectCtx(), plug_common::System, 10000);
    const std::string thumbprint =
        crypto::openssl::CX509::CreateFromPem(server_.client_certificate_pem())->GetSha1Thumbprint();
    EXPECT_EQ(server_.auth_bytes().at(0),
              "CERT" + PlainBlob("AuthenticationProtocolV3") + PlainBlob(thumbprint));
    EXPECT_TRUE(RunsACommand(*connection));
}

TEST_F(HqsConnectionFactoryTest, AMissingEntityContextFailsBeforeAnyConnection) {
    auto p = factory_parameters();
    p->entityContexts["Entity"] = client_context();
    const auto missing = plug_common::CDbEntityAuthContext::Create(*p, "entity");  // names match exactly
    EXPECT_TRUE(missing->IsSpecified());
    EXPECT_TRUE(missing->IsNotFound());
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { missing->GetContext(); }),
              "Entity specific authentication context was not initialised");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] {
                  factory()->CreateConnection(p, io::CreateDisabledReconnectCtx(), plug_common::System,
                                              missing, 10000);
              }),
              "Requested entity specific authentication context was not configured");
    EXPECT_EQ(server_.connections(), 0);
    EXPECT_FALSE(plug_common::CDbEntityAuthContext().IsSpecified());
    EXPECT_EQ(plug_common::CDbEntityAuthContext::Create(*p, "Entity")->GetContext(),
              p->entityContexts["Entity"]);
}

}  // namespace
