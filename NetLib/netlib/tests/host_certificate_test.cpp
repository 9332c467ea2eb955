#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/config/agent_options.h"
#include "NetLib/netlib/ssl/cert_utils.h"
#include "NetLib/netlib/ssl/internal/revocation_checker.h"
#include "tests/support/connect_test_proxy.h"
#include "tests/support/file_text.h"
#include "tests/support/http_test_server.h"
#include "tests/support/https_test_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/ocsp_test_responses.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"
#include "tests/support/what_of.h"

extern char** environ;

namespace {

using netlib::ssl::CCertUtils;
using netlib::ssl::CX509CertBlob;
using netlib::ssl::SHostCertificateInfo;

// Occurrences of `needle` in `text`.
size_t occurrences_of(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

// "/retrieval-<n>-<name>": the CRL cache is the process's and keyed by URL, and a later server
// may get the port of an earlier one.
std::string retrieval_crl_path(const std::string& name) {
    static int counter = 0;
    return "/retrieval-" + std::to_string(++counter) + "-" + name;
}

// A loopback port free at the moment of the call, for a peer that cannot pick its own.
int free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Debian's tinyproxy in the foreground with Basic authorization u / p, ready once its log says
// it accepts connections; stopped with SIGTERM when the object goes.
class tinyproxy_process_t {
public:
    tinyproxy_process_t() : folder_("tinyproxy"), port_(free_loopback_port()) {
        const std::string config = folder_.path() + "/tinyproxy.conf";
        test_support::write_file(config,
                                 "Port " + std::to_string(port_) +
                                     "\nListen 127.0.0.1\nTimeout 60\nLogLevel Info\nBasicAuth u p\n");
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::vector<std::string> arguments = {"tinyproxy", "-d", "-c", config};
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(&argument[0]);
        }
        argv.push_back(nullptr);
        const int spawned = posix_spawnp(&pid_, "tinyproxy", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        output_ = fds[0];
        if (spawned != 0) {
            throw std::runtime_error(std::string("posix_spawnp tinyproxy: ") + std::strerror(spawned));
        }
        std::string log;
        while (log.find("Accepting connections.") == std::string::npos) {
            char buffer[256];
            const ssize_t got = ::read(output_, buffer, sizeof(buffer));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                throw std::runtime_error("tinyproxy ended before listening: " + log);
            }
            log.append(buffer, static_cast<size_t>(got));
        }
    }
    ~tinyproxy_process_t() {
        ::kill(pid_, SIGTERM);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        ::close(output_);
    }
    int port() const { return port_; }

private:
    test_support::temp_folder_t folder_;
    int port_;
    pid_t pid_ = -1;
    int output_ = -1;
};

// A test CA, servers of its certificates on loopback, the agent options a test changes put
// back afterwards, and a proxy environment file of the test's own (absent unless written).
class HostCertificateTest : public ::testing::Test {
protected:
    HostCertificateTest() : ca_("Kavor Retrieval CA"), folder_("host-cert") {}

    void TearDown() override {
        auto& options = CAgentOptions::Instance();
        options.SetOption("ObjectStorageTLSRevocationCheck", "1");
        options.SetOption("ObjectStorageTlsRevocationCheckMode", "0");
        options.SetOption("ObjectStorageTlsRevocationCheckCrlEnabled", "1");
        options.SetOption("ObjectStorageTlsRevocationCheckOcspDirectEnabled", "1");
    }

    static void set_option(const std::string& name, const std::string& value) {
        CAgentOptions::Instance().SetOption(name, value);
    }

    test_support::TestIdentity server_identity(const std::vector<std::string>& crl_uris = {},
                                               const std::vector<std::string>& ocsp_uris = {},
                                               long serial = 0,
                                               const std::vector<std::string>& ip_addresses = {"127.0.0.1"}) {
        test_support::CertSpec spec;
        spec.common_name = "retrieved server";
        spec.ip_addresses = ip_addresses;
        spec.crl_uris = crl_uris;
        spec.ocsp_uris = ocsp_uris;
        spec.serial = serial;
        spec.extended_key_usage = "serverAuth";
        return ca_.IssueIdentity(spec);
    }

    std::unique_ptr<test_support::https_test_server_t> serve(const test_support::TestIdentity& identity) {
        return std::make_unique<test_support::https_test_server_t>(identity.cert.Pem(),
                                                                   identity.key.PrivatePem(), "body");
    }

    std::vector<CX509CertBlob> trusted() const { return {CX509CertBlob(ca_.Cert().Der())}; }

    SHostCertificateInfo retrieve(int port,
                                  std::chrono::steady_clock::duration timeout = std::chrono::seconds(30)) {
        return CCertUtils::RetrieveHostCertificate(io::net::CNetworkEndpoint("127.0.0.1", port), trusted(),
                                                   timeout, proxy_file());
    }

    std::string proxy_file() const { return folder_.path() + "/kavor-environment"; }
    void use_proxy(const std::string& uri) const {
        test_support::write_file(proxy_file(), "https_proxy=" + uri + "\n");
    }

    netlib::ssl::SCertificateStatus cached(const test_support::TestCert& cert) const {
        return netlib::ssl::GetCertificateStatusCache()->Lookup(
            crypto::openssl::CX509(cert.NewReference()), crypto::openssl::CX509(ca_.Cert().NewReference()));
    }

    test_support::TestCa ca_;
    test_support::temp_folder_t folder_;
};

std::string checker_line_of(const test_support::TestCert& cert, const std::string& source,
                            const std::string& status) {
    return "[0] Certificate [" + cert.SubjectText() + "] checked by " + source + ". status: " + status + "\n";
}

TEST_F(HostCertificateTest, AnOcspGoodServerIsVerifiedAndTheNextRetrievalTakesTheCachedStatus) {
    const long serial = 0x59b001;
    auto responder = std::make_unique<test_support::openssl_ocsp_responder_t>(
        ca_, std::vector<test_support::OcspIndexEntry>{{serial, 'V'}}, 60);
    const auto identity = server_identity({}, {responder->url()}, serial);
    const auto server = serve(identity);
    {
        test_support::log_capture_t capture;
        const SHostCertificateInfo info = retrieve(server->port());

        EXPECT_TRUE(info.isVerified);
        EXPECT_TRUE(info.isHostNameValid);
        EXPECT_TRUE(info.isRevocationStatusKnown);
        EXPECT_FALSE(info.isRevoked);
        EXPECT_EQ(info.certificate.GetBytes(), identity.cert.Der());
        EXPECT_NE(capture.bodies().find(checker_line_of(identity.cert, "OCSP", "Good")), std::string::npos)
            << capture.bodies();
        EXPECT_EQ(occurrences_of(capture.bodies(), "Result isVerified: "), 1u);
        EXPECT_EQ(occurrences_of(capture.bodies(), "Result isVerified: 1, error: 0 \n"), 1u)
            << capture.bodies();
    }
    responder.reset();
    test_support::log_capture_t capture;
    const SHostCertificateInfo again = retrieve(server->port());

    EXPECT_TRUE(again.isVerified);
    EXPECT_EQ(capture.bodies().find("checked by"), std::string::npos) << capture.bodies();
    EXPECT_EQ(capture.bodies().find("ocsp"), std::string::npos) << capture.bodies();
    EXPECT_NE(capture.bodies().find("Result isVerified: 1, error: 0 \n"), std::string::npos);
}

TEST_F(HostCertificateTest, ALeafInTheServedCrlIsRevokedAndCachedFromTheCrl) {
    set_option("ObjectStorageTlsRevocationCheckOcspDirectEnabled", "0");
    test_support::http_test_server_t crl_server;
    const std::string path = retrieval_crl_path("revoked.crl");
    const auto identity = server_identity({crl_server.url(path)});
    test_support::CrlSpec crl;
    crl.revoked_serials = {identity.cert.Serial()};
    crl_server.serve(path, 200, ca_.IssueCrlDer(crl));
    const auto server = serve(identity);
    test_support::log_capture_t capture;

    const SHostCertificateInfo info = retrieve(server->port());

    EXPECT_FALSE(info.isVerified);
    EXPECT_TRUE(info.isRevoked);
    EXPECT_TRUE(info.isRevocationStatusKnown);
    EXPECT_NE(capture.bodies().find(checker_line_of(identity.cert, "CRL", "Revoked")), std::string::npos)
        << capture.bodies();
    EXPECT_NE(capture.bodies().find("Result isVerified: 0, error: 0 Certificate is revoked\n"),
              std::string::npos)
        << capture.bodies();
    EXPECT_EQ(cached(identity.cert).status, netlib::ssl::kRevokeStatusRevoked);
    EXPECT_EQ(cached(identity.cert).source, netlib::ssl::kRevokeStatusSourceCrl);
}

TEST_F(HostCertificateTest, AnUnreachableCrlLeavesTheStatusUnknownUnlessTheModeIgnoresIt) {
    set_option("ObjectStorageTlsRevocationCheckOcspDirectEnabled", "0");
    for (const std::string mode : {"0", "2"}) {
        SCOPED_TRACE("mode " + mode);
        set_option("ObjectStorageTlsRevocationCheckMode", mode);
        test_support::http_test_server_t crl_server;  // 404 for everything
        const auto identity = server_identity({crl_server.url(retrieval_crl_path("missing.crl"))});
        const auto server = serve(identity);
        test_support::log_capture_t capture;

        const SHostCertificateInfo info = retrieve(server->port());

        if (mode == "0") {
            EXPECT_FALSE(info.isVerified);
            EXPECT_FALSE(info.isRevocationStatusKnown);
            EXPECT_NE(capture.bodies().find(
                          "Result isVerified: 0, error: 0 Failed to check certificate revocation\n"),
                      std::string::npos)
                << capture.bodies();
        } else {
            EXPECT_TRUE(info.isVerified);
            EXPECT_TRUE(info.isRevocationStatusKnown);
            EXPECT_NE(capture.bodies().find("Download CRL errors was ignored for cert: " +
                                            identity.cert.SubjectText()),
                      std::string::npos)
                << capture.bodies();
        }
        EXPECT_FALSE(info.isRevoked);
    }
}

TEST_F(HostCertificateTest, SelfSignedAndWrongHostCertificatesAreReturnedUnverified) {
    test_support::CertSpec self_spec;
    self_spec.common_name = "self";
    self_spec.ip_addresses = {"127.0.0.1"};
    const auto self = test_support::TestIdentity::SelfSigned(self_spec);
    const auto other_host = server_identity({}, {}, 0, {"10.9.9.9"});
    struct row_t {
        const char* name;
        const test_support::TestIdentity* identity;
        bool host_valid;
    };
    for (const row_t& row : {row_t{"self-signed", &self, true}, row_t{"another host", &other_host, false}}) {
        SCOPED_TRACE(row.name);
        const auto server = serve(*row.identity);
        test_support::log_capture_t capture;

        const SHostCertificateInfo info = retrieve(server->port());

        EXPECT_EQ(info.certificate.GetBytes(), row.identity->cert.Der());
        EXPECT_FALSE(info.isVerified);
        EXPECT_EQ(info.isHostNameValid, row.host_valid);
        EXPECT_NE(capture.bodies().find("Handshake failed with '"), std::string::npos) << capture.bodies();
        EXPECT_EQ(capture.bodies().find("Marking certificate as not verified"), std::string::npos);
    }
}

TEST_F(HostCertificateTest, AServerThatNeverAnswersTheHandshakeTimesOut) {
    test_support::silent_port_t silent;

    EXPECT_EQ(test_support::what_of([&] { retrieve(silent.port(), std::chrono::seconds(2)); }),
              "Failed to retrieve SSL certificate: timeout");
}

TEST_F(HostCertificateTest, TheTunnelRequestCarriesTheCredentialsAndItsAnswerDecides) {
    const auto identity = server_identity();
    const auto server = serve(identity);
    const std::string target = "127.0.0.1:" + std::to_string(server->port());
    for (const auto answer :
         {test_support::connect_answer_t::kOk, test_support::connect_answer_t::kOkHttp10}) {
        test_support::connect_test_proxy_t proxy(answer);
        use_proxy("http://u:p@127.0.0.1:" + std::to_string(proxy.port()));

        const SHostCertificateInfo info = retrieve(server->port());

        EXPECT_EQ(info.certificate.GetBytes(), identity.cert.Der());
        ASSERT_EQ(proxy.requests().size(), 1u);
        EXPECT_EQ(proxy.requests()[0],
                  "CONNECT " + target + " HTTP/1.1\r\nHost: " + target +
                      "\r\nConnection: Keep-Alive\r\nProxy-Authorization: Basic dTpw\r\n\r\n");
    }
    test_support::connect_test_proxy_t refusing(test_support::connect_answer_t::kAuthRequired);
    use_proxy("http://127.0.0.1:" + std::to_string(refusing.port()));

    EXPECT_EQ(test_support::what_of([&] { retrieve(server->port()); }),
              "Failed to establish SSL tunnel to " + target +
                  " through proxy [127.0.0.1:" + std::to_string(refusing.port()) + "].");
    ASSERT_EQ(refusing.requests().size(), 1u);
    EXPECT_EQ(refusing.requests()[0],
              "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\nConnection: Keep-Alive\r\n\r\n");
}

TEST_F(HostCertificateTest, AProxyThatNeverAnswersTheTunnelRequestTimesOut) {
    test_support::connect_test_proxy_t silent(test_support::connect_answer_t::kSilent);
    use_proxy("http://127.0.0.1:" + std::to_string(silent.port()));

    EXPECT_EQ(test_support::what_of([&] { retrieve(443, std::chrono::seconds(2)); }),
              "Failed to retrieve SSL certificate: timeout");
}

TEST_F(HostCertificateTest, TinyproxyWithBasicAuthorizationTunnelsTheRetrieval) {
    const auto identity = server_identity();
    const auto server = serve(identity);
    tinyproxy_process_t tinyproxy;
    use_proxy("http://u:p@127.0.0.1:" + std::to_string(tinyproxy.port()));

    const SHostCertificateInfo info = retrieve(server->port());

    EXPECT_EQ(info.certificate.GetBytes(), identity.cert.Der());
    EXPECT_TRUE(info.isHostNameValid);

    use_proxy("http://u:wrong@127.0.0.1:" + std::to_string(tinyproxy.port()));
    EXPECT_EQ(test_support::what_of([&] { retrieve(server->port()); }),
              "Failed to establish SSL tunnel to 127.0.0.1:" + std::to_string(server->port()) +
                  " through proxy [127.0.0.1:" + std::to_string(tinyproxy.port()) + "].");
}

TEST_F(HostCertificateTest, TheHostRevocationCheckIsSkippedOnlyWhenTheOptionIsOff) {
    // A context without a verified chain: a check that runs fails on it.
    X509_STORE* store = X509_STORE_new();
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    ASSERT_EQ(X509_STORE_CTX_init(ctx, store, ca_.Cert().Get(), nullptr), 1);
    boost::asio::ssl::verify_context verify(ctx);

    set_option("ObjectStorageTLSRevocationCheck", "0");
    {
        test_support::log_capture_t capture;
        EXPECT_TRUE(CCertUtils::CheckHostRevocation(verify, "host.example"));
        EXPECT_EQ(capture.bodies(), "");
    }
    set_option("ObjectStorageTLSRevocationCheck", "1");
    test_support::log_capture_t capture;
    EXPECT_FALSE(CCertUtils::CheckHostRevocation(verify, "host.example"));
    EXPECT_NE(capture.bodies().find("ERR |Certificate revocation check failed for hostname 'host.example'\n"),
              std::string::npos)
        << capture.bodies();

    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
}

}  // namespace
