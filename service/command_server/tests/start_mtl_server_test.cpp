// StartMtlServer over a certificate store in a temporary folder, with clients of real OpenSSL and
// certificates made at test time.
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/ssl_context.h"
#include "network/tests/net_test_support.h"
#include "rpc/session_types.h"
#include "service/certs/cert_storage.h"
#include "service/certs/mtl_cert_storage.h"
#include "service/certs/storage_fingerprint_verifier.h"
#include "service/command_server/start_mtl_server.h"
#include "service/command_server/tests/command_server_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_pair.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using test_support::bytes_t;
using test_support::TestIdentity;

class StartMtlServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::signal(SIGPIPE, SIG_IGN);
        server_identity_ = new TestIdentity(TestIdentity::SelfSigned(test_support::CertSpec()));
        late_client_ = new TestIdentity(TestIdentity::SelfSigned(test_support::CertSpec()));
        stranger_ = new TestIdentity(TestIdentity::SelfSigned(test_support::CertSpec()));
    }
    static void TearDownTestSuite() {
        delete server_identity_;
        delete late_client_;
        delete stranger_;
    }

    void SetUp() override {
        test_support::write_pem_pair(*server_identity_, folder_.path());
        test_support::make_directory(folder_.path() + "/client");
        store_ = boost::make_shared<CCertStorage>(folder_.path());
    }

    // A connection through the whole kRPC set-up and the "CERT" tag, then the TLS client.
    std::unique_ptr<test_support::mtl_client_t> open_session(uint16_t port, const TestIdentity& identity) {
        test_support::peer_conn_t peer(test_support::connect_loopback(port));
        peer.write(test_support::concat({test_support::guid_bytes(kavorrpc::MtlSessionType()),
                                         test_support::guid_bytes(guid::guid_t::Create()),
                                         test_support::u32_bytes(0), test_support::u32_bytes(0),
                                         test_support::reco_frame(false)}));
        for (const bytes_t& expected :
             {bytes_t{0xFF, 0xFF, 0xFF, 0xFF}, bytes_t{0, 0, 0, 0}, bytes_t{0xFF, 0xFF, 0xFF, 0xFF}}) {
            EXPECT_EQ(peer.read(4), expected);
        }
        peer.write(bytes_t{'C', 'E', 'R', 'T'});
        EXPECT_EQ(peer.read(4), (bytes_t{0xFF, 0xFF, 0xFF, 0xFF}));
        return std::make_unique<test_support::mtl_client_t>(
            boost::make_shared<test_support::tcp_stream_dev_t>(peer.release()), &identity,
            test_support::sha1_fingerprint(identity.cert));
    }

    static TestIdentity* server_identity_;
    static TestIdentity* late_client_;
    static TestIdentity* stranger_;
    test_support::temp_folder_t folder_{"start_mtl_server"};
    boost::shared_ptr<CCertStorage> store_;
};

TestIdentity* StartMtlServerTest::server_identity_ = nullptr;
TestIdentity* StartMtlServerTest::late_client_ = nullptr;
TestIdentity* StartMtlServerTest::stranger_ = nullptr;

TEST_F(StartMtlServerTest, TrustsTheStoreAsItIsAtEachConnection) {
    const auto port = static_cast<uint16_t>(test_support::closed_port());
    test_support::log_capture_t capture;
    const auto server = StartMtlServer(port, store_, boost::make_shared<mtl::CServiceMtlInvokeDispatcher>());
    EXPECT_NE(capture.text().find("tpx      | Mtl server started on port [ " + std::to_string(port) + " ]"),
              std::string::npos)
        << capture.text();

    // Installed after the start: found by the one reload of the first check that misses.
    late_client_->cert.WritePem(folder_.path() + "/client/cert_late.pem");
    auto client = open_session(port, *late_client_);
    EXPECT_NE(client->rpc("GetVersion").find("<OutputArguments><version value="), std::string::npos);
    client->finish();

    const std::string fingerprint = test_support::sha1_fingerprint(stranger_->cert);
    try {
        auto refused = open_session(port, *stranger_);
        EXPECT_ANY_THROW(refused->rpc("GetVersion"));  // TLS 1.3: the refusal shows at the first exchange
    } catch (const std::exception&) {
    }
    EXPECT_TRUE(capture.wait_for("CStorageFingerprintVerifier: failed to verify fingerprint " + fingerprint +
                                 ". Fingerprint is not present in trusted storage."));
}

TEST_F(StartMtlServerTest, TheContextWithoutClientCheckCarriesTheServerPair) {
    const auto adapter = boost::make_shared<mtl::server::CMtlCertStorage>(
        store_, boost::make_shared<CStorageFingerprintVerifier>(store_));
    const auto context = adapter->CreateSslContext(false);
    const auto pair = test_support::make_loopback_pair();
    auto server_end = boost::make_shared<test_support::tcp_stream_dev_t>(pair.server);
    std::string accept_error;
    std::thread accepting(
        [&] { accept_error = test_support::what_of([&] { context->Accept(server_end, false, false); }); });
    crypto::openssl::CSslContext client;  // no certificate of its own
    const auto crawler = boost::make_shared<crypto::openssl::CCertCrawler>();
    client.SetVerifier(crawler);
    client.Connect(boost::make_shared<test_support::tcp_stream_dev_t>(pair.client), false, false);
    accepting.join();
    EXPECT_EQ(accept_error, "<nothing thrown>");
    EXPECT_EQ(crawler->GetCertificate()->GetSha1Thumbprint(),
              test_support::sha1_fingerprint(server_identity_->cert));
}

}  // namespace
