// The session factory's TLS handshakes on loopback TCP with real OpenSSL: they run side by side
// and each is bounded by the handshake time-out.
#include <csignal>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/crypto/openssl/cert_verifyer.h"
#include "CommonLib/crypto/openssl/ssl_context.h"
#include "CommonLib/crypto/openssl/ssl_io_dev.h"
#include "CommonLib/streams/binary_stream.h"
#include "CommonLib/streams/exact_transfer.h"
#include "CommonLib/streams/value_encodings.h"
#include "mtl/server/mtl_session_factory.h"
#include "tests/support/loopback_pair.h"
#include "tests/support/tcp_stream_dev.h"
#include "tests/support/test_certificates.h"
#include "tests/support/what_of.h"

namespace {

using test_support::TestIdentity;

class accept_all_verifier_t : public crypto::openssl::SICertVerifyer {
public:
    void Verify(X509_STORE_CTX*) override {}
};

// A storage that holds one server identity and trusts every client certificate.
class identity_storage_t : public mtl::server::IMtlCertStorage {
public:
    explicit identity_storage_t(const TestIdentity& server) : server_(server) {}

    bool ReloadServerCertificate() override { return false; }
    bool HasServerCertificate() override { return true; }
    void ReloadClientCertificates() override {}
    boost::shared_ptr<crypto::openssl::CSslContext> CreateSslContext(bool verify_client) override {
        auto context = crypto::openssl::MakeSslContext();
        context->SetSessionIdContext();
        if (verify_client) {
            context->SetVerifyMode(crypto::openssl::CSslContext::CombineVerifyFlags(
                SSL_VERIFY_PEER, SSL_VERIFY_FAIL_IF_NO_PEER_CERT));
            context->SetVerifier(boost::make_shared<accept_all_verifier_t>());
        }
        context->UseCertificate(server_.cert.Get());
        context->UsePrivateKey(server_.key.Get());
        return context;
    }
    boost::shared_ptr<crypto::openssl::CX509> GetClientCertificate(const std::string&) override {
        return nullptr;
    }
    boost::shared_ptr<crypto::openssl::CX509> GetServerCertificate() override {
        return crypto::openssl::CX509::CreateFromPem(server_.cert.Pem());
    }

private:
    const TestIdentity& server_;
};

class refusing_pairing_for_handshakes_t : public mtl::server::IMtlPairingManager {
public:
    void RegisterTokenClient(const std::string&, const std::string&, const std::string&) override {}
    int32_t VerifyConnectionToken(const std::string&) override { return kTokenRefused; }
};

class SessionFactoryHandshakeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::signal(SIGPIPE, SIG_IGN);
        server_ = new TestIdentity(TestIdentity::SelfSigned(test_support::CertSpec()));
        client_ = new TestIdentity(TestIdentity::SelfSigned(test_support::CertSpec()));
    }
    static void TearDownTestSuite() {
        delete server_;
        delete client_;
    }

    static boost::shared_ptr<mtl::server::CMtlSessionFactory> make_factory(int32_t handshake_timeout_ms) {
        return boost::make_shared<mtl::server::CMtlSessionFactory>(
            boost::make_shared<identity_storage_t>(*server_),
            boost::make_shared<refusing_pairing_for_handshakes_t>(),
            mtl::server::CMtlSessionFactory::command_sets_t(),
            mtl::server::CMtlSessionFactory::command_sets_t(), [](int32_t) {}, handshake_timeout_ms);
    }

    // One connection: the factory's end runs CreateRawSocketSession on its own thread and
    // reports the failure text ("<nothing thrown>" for a session).
    struct connection_t {
        boost::shared_ptr<test_support::tcp_stream_dev_t> client;
        std::future<std::string> outcome;
    };
    static connection_t connect(const boost::shared_ptr<mtl::server::CMtlSessionFactory>& factory) {
        const auto pair = test_support::make_loopback_pair();
        connection_t connection;
        connection.client = boost::make_shared<test_support::tcp_stream_dev_t>(pair.client);
        auto server_end = boost::make_shared<test_support::tcp_stream_dev_t>(pair.server);
        connection.outcome = std::async(std::launch::async, [factory, server_end] {
            return test_support::what_of([&] {
                factory->CreateRawSocketSession(server_end, mtl::server::CMtlSessionFactory::SessionType(),
                                                "127.0.0.1", false);
            });
        });
        return connection;
    }

    static void send_tag(const boost::shared_ptr<io::io_dev_t>& client, const char* tag) {
        io::binary_stream_tt raw(client);
        io::write_exact(raw, tag, 4);
        unsigned char ack[4] = {0, 0, 0, 0};
        io::read_exact(raw, ack, 4);
        EXPECT_EQ(std::vector<unsigned char>(ack, ack + 4),
                  (std::vector<unsigned char>{0xFF, 0xFF, 0xFF, 0xFF}));
    }

    static void send_fingerprint(const boost::shared_ptr<io::io_dev_t>& client) {
        io::binary_stream_tt raw(client);
        io::write_utf16_string(
            raw, crypto::openssl::CX509::CreateFromPem(client_->cert.Pem())->GetSha1Thumbprint());
    }

    static TestIdentity* server_;
    static TestIdentity* client_;
};

TestIdentity* SessionFactoryHandshakeTest::server_ = nullptr;
TestIdentity* SessionFactoryHandshakeTest::client_ = nullptr;

TEST_F(SessionFactoryHandshakeTest, AStalledHandshakeDoesNotHoldUpAnotherClient) {
    // Long enough that only a shared lock could make the second client wait for the first.
    const auto factory = make_factory(600000);
    connection_t stalled = connect(factory);
    send_tag(stalled.client, "CERT");
    send_fingerprint(stalled.client);  // and nothing of its handshake

    connection_t second = connect(factory);
    send_tag(second.client, "CERT");
    send_fingerprint(second.client);
    crypto::openssl::CSslContext context;
    context.UseCertificate(client_->cert.Get());
    context.UsePrivateKey(client_->key.Get());
    context.SetVerifier(boost::make_shared<crypto::openssl::CCertCrawler>());
    const auto tls = context.Connect(second.client, false, false);
    EXPECT_EQ(second.outcome.get(), "<nothing thrown>");

    EXPECT_EQ(stalled.outcome.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    stalled.client->close();
    EXPECT_NE(stalled.outcome.get(), "<nothing thrown>");
}

TEST_F(SessionFactoryHandshakeTest, AHandshakeNotCompletedInTimeClosesTheConnection) {
    struct row_t {
        const char* tag;
        bool fingerprint;
        const char* trace;
    };
    const row_t rows[] = {
        {"CERT", true, "Failed to accept SSl connection"},
        {"CERT", false, "Failed to accept SSl connection"},
        {"TOKN", true, "Failed to accept connection by token"},
        {"JWT ", false, "Failed to accept connection by token"},
    };
    const auto factory = make_factory(50);
    for (const row_t& row : rows) {
        SCOPED_TRACE(std::string(row.tag) + (row.fingerprint ? " with fingerprint" : ""));
        connection_t connection = connect(factory);
        send_tag(connection.client, row.tag);
        if (row.fingerprint) {
            // The time-out runs from the tag on: on a loaded machine it may close the connection
            // before this write, which then fails; the server's outcome is the same.
            try {
                send_fingerprint(connection.client);
            } catch (const std::exception&) {
            }
        }
        EXPECT_EQ(connection.outcome.get(),
                  std::string("The client did not complete the TLS handshake within 50 ms.\n"
                              "--tr:") +
                      row.trace + "\n--tr:Failed to accept MTL session");
        unsigned char byte = 0;
        EXPECT_EQ(test_support::what_of([&] { connection.client->read(&byte, 1); }),
                  "Connection closed by client.");
    }
}

}  // namespace
