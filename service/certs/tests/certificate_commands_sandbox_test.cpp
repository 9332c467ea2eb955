// The certificate commands of the command line against a running command server: the store at
// its fixed place "/etc/kavor/certs" in the sandbox, the service's command server over it
// (StartMtlServer, real kRPC and TLS on loopback), and `kavortpx --install-server-certificate`,
// `--install-certificate` and `--get-fingerprint` changing and reading the store from processes
// of their own while the server runs. Each client connects as the central server does: the
// kRPC set-up, the "CERT" or "JWT " tag, a full TLS handshake (no session kept), "GetVersion".
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/cert_verifyer.h"
#include "CommonLib/crypto/openssl/evp_key.h"
#include "CommonLib/crypto/openssl/ssl_context.h"
#include "CommonLib/streams/binary_stream.h"
#include "CommonLib/streams/exact_transfer.h"
#include "CommonLib/streams/value_encodings.h"
#include "CommonLib/text/date_time.h"
#include "NetLib/netlib/jwt_token.h"
#include "network/tests/net_test_support.h"
#include "rpc/session_types.h"
#include "service/application/tests/tpx_program.h"
#include "service/certs/cert_storage.h"
#include "service/command_server/start_mtl_server.h"
#include "service/command_server/tests/command_server_support.h"
#include "service/invoke/service_mtl_invoke_dispatcher.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace {

using test_support::sha1_fingerprint;
using test_support::TestIdentity;

const std::string kCommandsStore = "/etc/kavor/certs";

// What one connection came to: served ("GetVersion" answered) with the server certificate the
// client saw, or the client's error.
struct connection_t {
    bool served = false;
    std::string server_fingerprint;
    std::string failure;
};

std::string lower_case(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

class CertificateCommandsSandboxTest : public ::testing::Test {
protected:
    // True inside the sandbox, with the store's group, the server pair `server_` and the client
    // `client_` installed by the command line, and the command server running over the store.
    bool inside() {
        if (!test_support::in_sandbox(test_support::tpx_sandbox())) {
            return false;
        }
        ::signal(SIGPIPE, SIG_IGN);
        EXPECT_EQ(std::system("groupadd --system kavor-grp-certs"), 0);
        test_support::make_directory("/etc/kavor");
        const test_support::program_run_t pair = install_pem_pair(server_);
        EXPECT_EQ(pair.code, 0) << pair.err;
        install_client(client_);
        store_ = boost::make_shared<CCertStorage>(kCommandsStore);
        port_ = static_cast<uint16_t>(test_support::closed_port());
        server_running_ =
            StartMtlServer(port_, store_, boost::make_shared<mtl::CServiceMtlInvokeDispatcher>());
        return true;
    }

    // The identity's files in the test's folder, named after its fingerprint.
    std::string certificate_file(const TestIdentity& identity) const {
        const std::string path = folder_.path() + "/" + sha1_fingerprint(identity.cert) + ".pem";
        identity.cert.WritePem(path);
        return path;
    }
    std::string key_file(const TestIdentity& identity) const {
        const std::string path = folder_.path() + "/" + sha1_fingerprint(identity.cert) + ".key";
        identity.key.WritePrivatePem(path);
        return path;
    }
    std::string pkcs12_file(const TestIdentity& identity, const std::string& password = "") const {
        const std::string path = folder_.path() + "/" + sha1_fingerprint(identity.cert) + ".p12";
        const std::vector<unsigned char> der =
            test_support::MakePkcs12Der(identity.cert, &identity.key, password);
        test_support::write_file(path, std::string(der.begin(), der.end()));
        return path;
    }

    test_support::program_run_t install_pem_pair(const TestIdentity& identity) const {
        return test_support::run_tpx(
            {"--install-server-certificate", certificate_file(identity), "--key", key_file(identity)});
    }
    void install_client(const TestIdentity& identity) const {
        const test_support::program_run_t run =
            test_support::run_tpx({"--install-certificate", certificate_file(identity)});
        ASSERT_EQ(run.code, 0) << run.err;
    }
    test_support::program_run_t replace_client(const TestIdentity& identity,
                                               const std::string& old_fingerprint) const {
        return test_support::run_tpx({"--install-certificate", certificate_file(identity),
                                      "--install-certificate-old-thumbprint", old_fingerprint});
    }
    static std::string fingerprint_printed() { return test_support::run_tpx({"--get-fingerprint"}).out; }

    // Every file of the store and its client folder, with its size and a digest of its bytes.
    static std::map<std::string, std::string> store_files() {
        std::map<std::string, std::string> files;
        for (const std::string& folder : {kCommandsStore, kCommandsStore + "/client"}) {
            for (const std::string& name : test_support::folder_entries(folder)) {
                const std::string path = folder + "/" + name;
                if (path == kCommandsStore + "/client") {
                    files[path] = "<folder>";
                    continue;
                }
                const std::string bytes = test_support::read_file(path);
                files[path] = std::to_string(bytes.size()) + " bytes, digest " +
                              std::to_string(std::hash<std::string>()(bytes));
            }
        }
        return files;
    }

    // A connection through the kRPC set-up (no reconnects) with the tag acknowledged.
    boost::shared_ptr<io::io_dev_t> open_connection(const char* tag) const {
        using test_support::bytes_t;
        test_support::peer_conn_t peer(test_support::connect_loopback(port_));
        peer.write(test_support::concat({test_support::guid_bytes(kavorrpc::MtlSessionType()),
                                         test_support::guid_bytes(guid::guid_t::Create()),
                                         test_support::u32_bytes(0), test_support::u32_bytes(0),
                                         test_support::reco_frame(false)}));
        const bytes_t ack{0xFF, 0xFF, 0xFF, 0xFF};
        for (const bytes_t& expected : {ack, bytes_t{0, 0, 0, 0}, ack}) {
            if (peer.read(4) != expected) {
                throw std::runtime_error("the kRPC set-up was not acknowledged");
            }
        }
        peer.write(bytes_t(tag, tag + 4));
        if (peer.read(4) != ack) {
            throw std::runtime_error(std::string("the tag ") + tag + " was not acknowledged");
        }
        return boost::make_shared<test_support::tcp_stream_dev_t>(peer.release());
    }

    // "GetVersion" on the session over `tls`; true when it was answered.
    static bool get_version(const boost::shared_ptr<io::io_dev_t>& tls) {
        mtl::utility::CMtlToBinaryAdapterStream frames(tls);
        const auto features = mtl::CMtlFeatureSet::CreateDefault();
        auto args = mtl::CMTLCommandArgs::Create();
        args->SetString("rpcMethod", "GetVersion");
        args->SetWString("rpcArgs", L"<InputArguments />");
        mtl::CMTLCommand("Transport", "DoRpc", args).Write(*features, frames);
        const auto result = mtl::CMTLCommandResult::Create(*features, frames);
        if (result->IsFailed() ||
            result->GetArgs()->GetString("rpcResult").find("<version value=") == std::string::npos) {
            return false;
        }
        mtl::CMTLCommand("!", "FinishSession", mtl::CMTLCommandArgs::Create()).Write(*features, frames);
        mtl::CMTLCommandResult::Create(*features, frames);
        return true;
    }

    // A client presenting `identity`'s certificate ("CERT").
    connection_t connect_by_certificate(const TestIdentity& identity) const {
        connection_t outcome;
        try {
            const boost::shared_ptr<io::io_dev_t> raw = open_connection("CERT");
            io::binary_stream_tt stream(raw);
            io::write_utf16_string(stream, sha1_fingerprint(identity.cert));
            const auto context = crypto::openssl::MakeSslContext();
            context->UseCertificate(identity.cert.Get());
            context->UsePrivateKey(identity.key.Get());
            const auto crawler = boost::make_shared<crypto::openssl::CCertCrawler>();
            context->SetVerifier(crawler);
            const boost::shared_ptr<io::io_dev_t> tls = context->Connect(raw, false, false);
            outcome.server_fingerprint = crawler->GetCertificate()->GetSha1Thumbprint();
            outcome.served = get_version(tls);
        } catch (const std::exception& e) {
            outcome.failure = e.what();
        }
        return outcome;
    }

    // A client with a JWT signed by `identity`'s key for the store's present server certificate
    // ("JWT "; no client certificate in the handshake).
    connection_t connect_by_jwt(const TestIdentity& identity) const {
        connection_t outcome;
        try {
            const netlib::JwtClaims claims = test_support::valid_jwt_claims(sha1_fingerprint(identity.cert),
                                                                            store_->GetServerFingerprint());
            crypto::openssl::CEvpPrivateKey key(identity.key.NewReference());

            const boost::shared_ptr<io::io_dev_t> raw = open_connection("JWT ");
            const auto context = crypto::openssl::MakeSslContext();
            context->SetVerifier(boost::make_shared<crypto::openssl::CCertCrawler>());
            const boost::shared_ptr<io::io_dev_t> tls = context->Connect(raw, false, false);
            io::binary_stream_tt stream(tls);
            io::write_string(stream, netlib::CreateJwtToken(claims, key));
            int32_t acknowledge = 0;
            io::read_exact(stream, &acknowledge, sizeof acknowledge);
            if (acknowledge != -1) {
                uint32_t length = 0;
                io::read_exact(stream, &length, sizeof length);
                std::string text(std::min<uint32_t>(length, 4096), '\0');
                io::read_exact(stream, &text[0], text.size());
                outcome.failure = "refused: " + text;
                return outcome;
            }
            outcome.served = get_version(tls);
        } catch (const std::exception& e) {
            outcome.failure = e.what();
        }
        return outcome;
    }

    static TestIdentity make_identity() { return TestIdentity::SelfSigned(test_support::CertSpec()); }
    // RS256 tokens need an RSA key.
    static TestIdentity make_rsa_identity() {
        return TestIdentity::SelfSigned(test_support::CertSpec(), test_support::TestKey::Rsa());
    }

    test_support::temp_folder_t folder_{"kavor certificate commands"};
    const TestIdentity server_ = make_identity();
    const TestIdentity client_ = make_rsa_identity();
    boost::shared_ptr<CCertStorage> store_;
    uint16_t port_ = 0;
    boost::shared_ptr<mtl::CMtlSslServer> server_running_;
};

// Each failed install exits 1 naming its cause before anything in the store is touched: the
// files stay byte for byte, the command line still reads the old fingerprint and the running
// server still completes handshakes with the old pair.
TEST_F(CertificateCommandsSandboxTest, AFailedServerInstallLeavesTheInstalledPairServing) {
    if (!inside()) {
        return;
    }
    const std::string installed = sha1_fingerprint(server_.cert);
    const connection_t first = connect_by_certificate(client_);
    ASSERT_TRUE(first.served) << first.failure;
    ASSERT_EQ(first.server_fingerprint, installed);
    const std::map<std::string, std::string> before = store_files();

    const TestIdentity next = make_identity();
    const TestIdentity other = make_identity();
    const std::string garbage = folder_.path() + "/garbage.pem";
    test_support::write_file(garbage,
                             "-----BEGIN CERTIFICATE-----\nNOTACERTIFICATEBODY\n-----END CERTIFICATE-----\n");
    const std::string not_pkcs12 = folder_.path() + "/not.p12";
    test_support::write_file(not_pkcs12, "not a PKCS#12 container");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> cause;  // in the error text, in this order
    };
    const Case cases[] = {
        {"a mistyped key path",
         {"--install-server-certificate", certificate_file(next), "--key", folder_.path() + "/next.kye"},
         {"File does not exist.", "Reading certificate from file [" + folder_.path() + "/next.kye] failed."}},
        {"a PKCS#12 file with a password",
         {"--install-server-certificate", pkcs12_file(next, "secret")},
         {"is protected by a password"}},
        {"a certificate that does not parse",
         {"--install-server-certificate", garbage, "--key", key_file(next)},
         {"Failed to convert PEM string to X509 certificate."}},
        {"a file that is no PKCS#12 container",
         {"--install-server-certificate", not_pkcs12},
         {"d2i_PKCS12 failed"}},
        {"a certificate with another pair's key",
         {"--install-server-certificate", certificate_file(next), "--key", key_file(other)},
         {"The private key in [" + key_file(other) + "] does not belong to the certificate in [" +
          certificate_file(next) + "]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test_support::program_run_t run = test_support::run_tpx(c.arguments);
        EXPECT_EQ(run.code, 1);
        EXPECT_TRUE(test_support::holds_in_order(run.err, c.cause));
        EXPECT_EQ(store_files(), before);
        EXPECT_EQ(fingerprint_printed(), installed + "\n");
        const connection_t after = connect_by_certificate(client_);
        EXPECT_TRUE(after.served) << after.failure;
        EXPECT_EQ(after.server_fingerprint, installed);
    }
}

// The running server takes a pair replaced in either form at the next handshake.
TEST_F(CertificateCommandsSandboxTest, APairReplacedInEitherFormIsServedAtTheNextHandshake) {
    if (!inside()) {
        return;
    }
    ASSERT_EQ(connect_by_certificate(client_).server_fingerprint, sha1_fingerprint(server_.cert));
    struct Step {
        const char* name;
        bool pkcs12;
        std::vector<std::string> files;  // the store's server files afterwards
    };
    const Step steps[] = {
        {"PEM to PKCS#12", true, {"cert.p12"}},
        {"PKCS#12 to PKCS#12", true, {"cert.p12"}},
        {"PKCS#12 to PEM", false, {"cert.pem", "key.pem"}},
        {"PEM to PEM", false, {"cert.pem", "key.pem"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const TestIdentity next = make_identity();
        const test_support::program_run_t run =
            step.pkcs12 ? test_support::run_tpx({"--install-server-certificate", pkcs12_file(next)})
                        : install_pem_pair(next);
        ASSERT_EQ(run.code, 0) << run.err;
        std::vector<std::string> files = test_support::folder_entries(kCommandsStore);
        files.erase(std::remove(files.begin(), files.end(), "client"), files.end());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, step.files);
        EXPECT_EQ(fingerprint_printed(), sha1_fingerprint(next.cert) + "\n");
        const connection_t after = connect_by_certificate(client_);
        EXPECT_TRUE(after.served) << after.failure;
        EXPECT_EQ(after.server_fingerprint, sha1_fingerprint(next.cert));
    }
}

// Clients keep connecting while the command line replaces the pair again and again: each
// handshake is served, by the pair before a replacement or the one after it, never refused in
// between.
TEST_F(CertificateCommandsSandboxTest, HandshakesDuringReplacementsAreServedByTheOldOrTheNewPair) {
    if (!inside()) {
        return;
    }
    std::vector<TestIdentity> pairs{server_};
    std::atomic<bool> replacing{true};
    std::vector<std::vector<connection_t>> seen(2);
    std::vector<std::thread> clients;
    for (std::vector<connection_t>& mine : seen) {
        clients.emplace_back([&] {
            while (replacing.load()) {
                mine.push_back(connect_by_certificate(client_));
            }
        });
    }
    for (int i = 0; i < 4; ++i) {
        pairs.push_back(make_identity());
        const test_support::program_run_t run =
            i % 2 == 0 ? install_pem_pair(pairs.back())
                       : test_support::run_tpx({"--install-server-certificate", pkcs12_file(pairs.back())});
        EXPECT_EQ(run.code, 0) << run.err;
    }
    replacing.store(false);
    for (std::thread& client : clients) {
        client.join();
    }
    std::set<std::string> fingerprints;
    for (const TestIdentity& pair : pairs) {
        fingerprints.insert(sha1_fingerprint(pair.cert));
    }
    for (const std::vector<connection_t>& mine : seen) {
        EXPECT_FALSE(mine.empty());
        for (const connection_t& connection : mine) {
            EXPECT_TRUE(connection.served) << connection.failure;
            EXPECT_EQ(fingerprints.count(connection.server_fingerprint), 1u) << connection.server_fingerprint;
        }
    }
    EXPECT_EQ(connect_by_certificate(client_).server_fingerprint, sha1_fingerprint(pairs.back().cert));
}

TEST_F(CertificateCommandsSandboxTest, AClientReplaceCompletesOrChangesNothing) {
    if (!inside()) {
        return;
    }
    // The old fingerprint in lower case: the old client is refused at its next handshake.
    const TestIdentity successor = make_identity();
    test_support::program_run_t run = replace_client(successor, lower_case(sha1_fingerprint(client_.cert)));
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_FALSE(connect_by_certificate(client_).served);
    connection_t served = connect_by_certificate(successor);
    EXPECT_TRUE(served.served) << served.failure;

    // A fingerprint the store lacks: refused before anything is installed.
    const std::map<std::string, std::string> before = store_files();
    const TestIdentity unused = make_identity();
    std::string typo = sha1_fingerprint(successor.cert);
    typo[0] = typo[0] == 'A' ? 'B' : 'A';
    run = replace_client(unused, typo);
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(test_support::holds_in_order(
        run.err, {"Certificate with provided fingerprint doesn't exist in the storage."}));
    EXPECT_EQ(store_files(), before);
    EXPECT_FALSE(connect_by_certificate(unused).served);
    served = connect_by_certificate(successor);
    EXPECT_TRUE(served.served) << served.failure;

    // A replace that had installed its new certificate and stopped there: its repeat removes
    // the old one.
    const TestIdentity third = make_identity();
    install_client(third);
    run = replace_client(third, sha1_fingerprint(successor.cert));
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_FALSE(connect_by_certificate(successor).served);
    served = connect_by_certificate(third);
    EXPECT_TRUE(served.served) << served.failure;
    const std::vector<std::string> clients = test_support::folder_entries(kCommandsStore + "/client");
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(test_support::read_file(kCommandsStore + "/client/" + clients[0]), third.cert.Pem());
}

// A backup server that logs in by JWT only, after a rotation of its certificate by the command
// line: its first call with the new key is served, with no "CERT" handshake before it.
TEST_F(CertificateCommandsSandboxTest, ACertificateInstalledByAnotherProcessIsServedToItsJwtAtOnce) {
    if (!inside()) {
        return;
    }
    connection_t jwt = connect_by_jwt(client_);
    ASSERT_TRUE(jwt.served) << jwt.failure;
    const TestIdentity rotated = make_rsa_identity();
    install_client(rotated);
    jwt = connect_by_jwt(rotated);
    EXPECT_TRUE(jwt.served) << jwt.failure;
}

}  // namespace
