// TLS handshakes for real: two contexts over a loopback connection, or an `openssl s_client`
// child, with the certificates of the test PKI.
#include <atomic>
#include <mutex>
#include <string>

#include <openssl/ssl.h>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/crypto/openssl/cert_verifyer.h"
#include "CommonLib/crypto/openssl/ssl_context.h"
#include "CommonLib/crypto/openssl/ssl_io_dev.h"
#include "CommonLib/crypto/openssl/tests/tls_test_support.h"
#include "CommonLib/errors/runtime_exc.h"
#include "tests/support/log_capture.h"
#include "tests/support/tls_session_keeper.h"
#include "tests/support/what_of.h"

namespace {

namespace ossl = crypto::openssl;
using test_support::pki;
using test_support::what_of;

// A verifier that accepts whatever comes.
class accept_all_t : public ossl::SICertVerifyer {
public:
    void Verify(X509_STORE_CTX*) override {}
};

// A verifier that accepts only the certificate of one thumbprint.
class pinning_t : public ossl::SICertVerifyer {
public:
    explicit pinning_t(std::string thumbprint) : thumbprint_(std::move(thumbprint)) {}
    void Verify(X509_STORE_CTX* context) override {
        const auto peer = ossl::CX509::CreateFromX509(X509_STORE_CTX_get0_cert(context));
        if (peer->GetSha1Thumbprint() != thumbprint_) {
            throw exc::runtime_exc_t("Certificate %1 is not pinned", peer->GetSha1Thumbprint());
        }
    }

private:
    std::string thumbprint_;
};

std::string ThumbprintOf(const test_support::TestCert& cert) {
    return ossl::CX509::CreateFromX509(cert.Get())->GetSha1Thumbprint();
}

// A server context with `identity`.
std::unique_ptr<ossl::CSslContext> Server(const test_support::TestIdentity& identity) {
    auto context = std::make_unique<ossl::CSslContext>();
    context->SetSessionIdContext();
    test_support::UseIdentity(*context, identity);
    return context;
}

// A client that trusts the test CA only.
std::unique_ptr<ossl::CSslContext> ClientTrustingTestCa() {
    auto context = std::make_unique<ossl::CSslContext>();
    // An empty folder stands for the system's store.
    context->LoadCaCertificates({pki().path("ca.pem")}, false, {{pki().path("empty-store"), true}});
    return context;
}

// Both ends exchange a line after the handshake.
void ExpectLineExchange(const test_support::handshake_result_t& result) {
    ASSERT_TRUE(result.server && result.client) << result.server_error << "\n" << result.client_error;
    EXPECT_EQ(result.client->write("ping\n", 5), 5u);
    char line[5] = {};
    EXPECT_EQ(result.server->read(line, 5), 5u);
    EXPECT_EQ(std::string(line, 5), "ping\n");
}

TEST(SslContext, AcceptsTls12AndTls13ClientsAndReadsTheirLine) {
    for (const char* version : {"-tls1_2", "-tls1_3"}) {
        SCOPED_TRACE(version);
        const auto server = Server(pki().server);
        test_support::loopback_listener_t listener;
        test_support::openssl_child_t client({"s_client", "-connect", listener.address(), version, "-quiet"});
        client.Write("hello from s_client\n");
        const auto tls = server->Accept(test_support::socket_device(listener.accept()), false, false);
        char line[20] = {};
        EXPECT_EQ(tls->read(line, sizeof(line)), sizeof(line));
        EXPECT_EQ(std::string(line, sizeof(line)), "hello from s_client\n");
        tls->close();
        client.CloseInput();
        EXPECT_EQ(client.Wait(), 0) << client.Output();
    }
}

TEST(SslContext, RefusesTls11ClientsWithTheProbableCause) {
    const auto server = Server(pki().server);
    test_support::loopback_listener_t listener;
    test_support::openssl_child_t client(
        {"s_client", "-connect", listener.address(), "-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0", "-quiet"});
    test_support::log_capture_t log;
    const std::string error =
        what_of([&] { server->Accept(test_support::socket_device(listener.accept()), false, false); });
    EXPECT_NE(error.find("Failed to accept SSL connection."), std::string::npos) << error;
    const size_t trace = error.rfind("\n--tr:Failed to accept SSL connection (");
    ASSERT_NE(trace, std::string::npos) << error;
    EXPECT_EQ(error.substr(error.size() - 2), ").") << error;
    EXPECT_NE(log.bodies().find("Failed to accept SSL connection: SSL info:"), std::string::npos)
        << log.bodies();
    client.Wait();
}

TEST(SslContext, ConnectsToALeafOfTheLoadedCa) {
    const auto server = Server(pki().server);
    const auto client = ClientTrustingTestCa();
    ExpectLineExchange(test_support::Handshake(*server, *client));
}

TEST(SslContext, ConnectWithoutAnchorsOrVerifierFails) {
    const auto server = Server(pki().server);
    ossl::CSslContext client;
    const auto result = test_support::Handshake(*server, client);
    EXPECT_FALSE(result.client);
    EXPECT_NE(result.client_error.find(
                  "Failed to establish SSL connection.: unable to get local issuer certificate"),
              std::string::npos)
        << result.client_error;
}

TEST(SslContext, ConnectToAnExpiredLeafFailsWithTheVerifyError) {
    const auto server = Server(pki().expired);
    const auto client = ClientTrustingTestCa();
    const auto result = test_support::Handshake(*server, *client);
    EXPECT_FALSE(result.client);
    EXPECT_NE(result.client_error.find("\nFailed to establish SSL connection.: certificate has expired\n"),
              std::string::npos)
        << result.client_error;
    const std::string last = result.client_error.substr(result.client_error.rfind('\n') + 1);
    EXPECT_EQ(
        last,
        "Failed to establish SSL connection (Verification failed with the following error: [10]: certificate "
        "has expired).");
}

TEST(SslContext, AVerifierThatReturnsAcceptsASelfSignedServer) {
    const auto server = Server(pki().self_signed);
    ossl::CSslContext client;
    client.SetVerifier(boost::make_shared<accept_all_t>());
    ExpectLineExchange(test_support::Handshake(*server, client));
}

TEST(SslContext, APinningVerifierRefusesAnUnpinnedServerAndTheLogSaysWhy) {
    const auto server = Server(pki().self_signed);
    ossl::CSslContext client;
    client.SetVerifier(boost::make_shared<pinning_t>(ThumbprintOf(pki().server.cert)));
    test_support::log_capture_t log;
    const auto result = test_support::Handshake(*server, client);
    EXPECT_FALSE(result.client);
    const std::string bodies = log.bodies();
    const size_t logged = bodies.find("| ERR |CSslContext:: verifier ex: \n");
    ASSERT_NE(logged, std::string::npos) << bodies;
    EXPECT_NE(
        bodies.find("|Certificate " + ThumbprintOf(pki().self_signed.cert) + " is not pinned\n", logged),
        std::string::npos)
        << bodies;
}

TEST(SslContext, ACrawlerHoldsTheServersCertificate) {
    const auto server = Server(pki().other_server);
    ossl::CSslContext client;
    const auto crawler = boost::make_shared<ossl::CCertCrawler>();
    client.SetVerifier(crawler);
    ExpectLineExchange(test_support::Handshake(*server, client));
    EXPECT_EQ(crawler->GetCertificate()->GetSha1Thumbprint(), ThumbprintOf(pki().other_server.cert));
}

TEST(SslContext, AServerRequiringClientCertificatesAcceptsOnlyThePinnedOne) {
    const auto server = Server(pki().server);
    server->SetVerifyMode(
        ossl::CSslContext::CombineVerifyFlags(SSL_VERIFY_PEER, SSL_VERIFY_FAIL_IF_NO_PEER_CERT));
    server->SetVerifier(boost::make_shared<pinning_t>(ThumbprintOf(pki().client.cert)));

    const struct {
        const char* name;
        const test_support::TestIdentity* identity;
        bool accepted;
    } cases[] = {
        {"no certificate", nullptr, false},
        {"unpinned certificate", &pki().other_server, false},
        {"pinned certificate", &pki().client, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto client = ClientTrustingTestCa();
        if (c.identity != nullptr) {
            test_support::UseIdentity(*client, *c.identity);
        }
        const auto result = test_support::Handshake(*server, *client);
        EXPECT_EQ(static_cast<bool>(result.server), c.accepted) << result.server_error;
        if (c.accepted) {
            ExpectLineExchange(result);
        } else {
            EXPECT_NE(result.server_error.find("--tr:Failed to accept SSL connection ("), std::string::npos)
                << result.server_error;
        }
    }
}

// A pinning verifier whose pin can be moved, counting its calls.
class movable_pin_t : public ossl::SICertVerifyer {
public:
    explicit movable_pin_t(std::string thumbprint) : thumbprint_(std::move(thumbprint)) {}
    void Verify(X509_STORE_CTX* context) override {
        ++calls;
        const auto peer = ossl::CX509::CreateFromX509(X509_STORE_CTX_get0_cert(context));
        std::lock_guard<std::mutex> lock(mutex_);
        if (peer->GetSha1Thumbprint() != thumbprint_) {
            throw exc::runtime_exc_t("Certificate %1 is not pinned", peer->GetSha1Thumbprint());
        }
    }
    void move_to(std::string thumbprint) {
        std::lock_guard<std::mutex> lock(mutex_);
        thumbprint_ = std::move(thumbprint);
    }
    std::atomic<int> calls{0};

private:
    std::mutex mutex_;
    std::string thumbprint_;  // guarded by mutex_
};

TEST(SslContext, AResumedSessionIsHeldToTheVerifierAsAFullHandshakeIs) {
    const struct {
        const char* name;
        int version;
    } cases[] = {{"TLS 1.3 ticket", TLS1_3_VERSION}, {"TLS 1.2", TLS1_2_VERSION}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto server = Server(pki().server);
        server->SetVerifyMode(
            ossl::CSslContext::CombineVerifyFlags(SSL_VERIFY_PEER, SSL_VERIFY_FAIL_IF_NO_PEER_CERT));
        const auto pin = boost::make_shared<movable_pin_t>(ThumbprintOf(pki().client.cert));
        server->SetVerifier(pin);
        test_support::tls_session_keeper_t keeper;
        const auto connect = [&] {
            const auto client = ClientTrustingTestCa();
            test_support::UseIdentity(*client, pki().client);
            SSL_CTX_set_max_proto_version(client->Get(), c.version);
            keeper.attach(client->Get());
            test_support::handshake_result_t result = test_support::Handshake(*server, *client);
            if (result.server && result.client) {
                // The server's line brings a TLS 1.3 client its tickets.
                EXPECT_EQ(result.server->write("pong\n", 5), 5u);
                char line[5] = {};
                EXPECT_EQ(result.client->read(line, 5), 5u);
            }
            return result;
        };

        ExpectLineExchange(connect());
        EXPECT_FALSE(keeper.resumed());
        ASSERT_TRUE(keeper.has_session());
        EXPECT_EQ(pin->calls, 1);

        ExpectLineExchange(connect());
        EXPECT_TRUE(keeper.resumed());
        EXPECT_EQ(pin->calls, 2);

        pin->move_to(ThumbprintOf(pki().other_server.cert));
        test_support::log_capture_t log;
        const test_support::handshake_result_t refused = connect();
        EXPECT_TRUE(keeper.resumed());
        EXPECT_EQ(pin->calls, 3);
        EXPECT_FALSE(refused.server);
        EXPECT_EQ(refused.server_error.find("The peer certificate of the resumed session was refused.\n"
                                            "--tr:Failed to accept SSL connection ("),
                  0u)
            << refused.server_error;
        EXPECT_NE(log.bodies().find("CSslContext:: verifier ex: "), std::string::npos);
    }
}

TEST(SslContext, AServerNameMakesAcceptFail) {
    const auto server = Server(pki().server);
    server->SetServerName("localhost");
    const auto pair = test_support::make_loopback_pair();
    const auto device = test_support::socket_device(pair.server);
    const std::string error = what_of([&] { server->Accept(device, false, false); });
    EXPECT_EQ(error.find("Method CSslContext::ApplyServerNameIndicationAsServer is not implemented.\n"
                         "--tr:Failed to apply server name indication as server\n"
                         "--tr:Failed to accept SSL connection ("),
              0u)
        << error;
    ::close(pair.client);
}

TEST(SslContext, AClientSendsItsServerName) {
    const auto server = Server(pki().server);
    const auto client = ClientTrustingTestCa();
    client->SetServerName("localhost");
    std::string seen;
    SSL_CTX_set_tlsext_servername_callback(
        server->Get(), +[](SSL* ssl, int*, void* arg) {
            const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
            *static_cast<std::string*>(arg) = name != nullptr ? name : "";
            return SSL_TLSEXT_ERR_OK;
        });
    SSL_CTX_set_tlsext_servername_arg(server->Get(), &seen);
    ExpectLineExchange(test_support::Handshake(*server, *client));
    EXPECT_EQ(seen, "localhost");
}

TEST(SslContext, ConfigurationFailuresNameTheirCall) {
    ossl::CSslContext context;
    EXPECT_NE(what_of([&] {
                  context.UseCertificateFile("/nonexistent/cert.pem", SSL_FILETYPE_PEM);
              }).find("\ncan't use certificate from file '/nonexistent/cert.pem'"),
              std::string::npos);
    EXPECT_EQ(what_of([&] {
                  context.UsePrivateKeyFile("/nonexistent/key.pem", SSL_FILETYPE_PEM);
              }).find("can't use private key from file: '/nonexistent/key.pem', reason: '"),
              0u);
    EXPECT_NE(what_of([&] {
                  context.LoadCertificatesFromFile("/nonexistent/ca.pem");
              }).find("\ncan't load certificate from file '/nonexistent/ca.pem'"),
              std::string::npos);
    // A key that is not the certificate's.
    context.UseCertificate(pki().server.cert.Get());
    EXPECT_NE(what_of([&] { context.UsePrivateKey(pki().client.key.Get()); }).find("\ncan't use private key"),
              std::string::npos);
}

TEST(SslContext, LoadCaCertificatesSkipsMissingPathsSilentlyAndLogsBadOnes) {
    test_support::temp_folder_t folder("kavor ca paths");
    const std::string garbage = folder.path() + "/garbage.pem";
    std::ofstream(garbage) << "not a certificate\n";
    ossl::CSslContext context;
    test_support::log_capture_t log;
    context.LoadCaCertificates({folder.path() + "/missing.pem", garbage, pki().path("ca.pem")}, true, {});
    const std::string bodies = log.bodies();
    EXPECT_EQ(bodies.find("missing.pem"), std::string::npos) << bodies;
    EXPECT_NE(bodies.find("Failed to load certificates from: " + garbage), std::string::npos) << bodies;
    EXPECT_NE(bodies.find("CA certificates was loaded from: " + pki().path("ca.pem")), std::string::npos)
        << bodies;
    EXPECT_NE(bodies.find("Default CA certificates will be loaded by openssl api"), std::string::npos)
        << bodies;
    EXPECT_NE(bodies.find("CA certificates was loaded from OS specific paths"), std::string::npos) << bodies;
}

}  // namespace
