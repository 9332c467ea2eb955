/*
 * Checks the ways in which an HTTPS client comes to trust a server: through the system's
 * authorities with revocation and host checks, through a given certificate chain, or through a
 * SHA-1 thumbprint. The tests that connect start a local server with a test identity and go
 * through the downloader or the client factory, or call the trust functions directly. The fixture
 * first registers its CA in a process-wide list, so that its leaves chain to a known authority.
 * Results are read from the response, the exception text, the log and the server's handshake
 * count.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/config/agent_options.h"
#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/crypto/openssl/system_ca_certificates.h"
#include "NetLib/netlib/http_client_factory.h"
#include "NetLib/netlib/http_downloader.h"
#include "NetLib/netlib/ssl/server_certificate_trust.h"
#include "tests/support/http_test_server.h"
#include "tests/support/https_test_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_certificates.h"
#include "tests/support/what_of.h"

namespace {

using netlib::ssl::CX509CertBlob;

// A record that is present but empty asks for a direct connection; boost::none would leave the
// choice to the proxy settings of the environment.
const boost::optional<plug_common::ProxyConfig> kTrustDirect = plug_common::ProxyConfig{};

std::unique_ptr<test_support::https_test_server_t> trust_server(const test_support::TestIdentity& identity,
                                                                int status = 200) {
    return std::make_unique<test_support::https_test_server_t>(identity.cert.Pem(), identity.key.PrivatePem(),
                                                               "trusted body", status);
}

// A test CA among the system's authorities as the HTTP library loads them, and its leaves.
class ServerCertificateTrustTest : public ::testing::Test {
protected:
    ServerCertificateTrustTest() : ca_("Kavor Client Trust CA") {
        // Must come before the first connection: the default trust test can succeed only if its
        // server's chain ends in a known authority.
        crypto::openssl::CExtraTrustedCertificates::Instance().AddCertificate(ca_.Cert().Pem());
    }

    // Each leaf has the DNS name "localhost", so `ip_addresses` decides whether the host check
    // passes for a server reached by its address.
    test_support::TestIdentity leaf(const std::vector<std::string>& ip_addresses,
                                    const std::vector<std::string>& crl_uris = {}) {
        test_support::CertSpec spec;
        spec.common_name = "client trust leaf";
        spec.ip_addresses = ip_addresses;
        spec.dns_names = {"localhost"};
        spec.crl_uris = crl_uris;
        return ca_.IssueIdentity(spec);
    }

    test_support::TestCa ca_;
};

TEST_F(ServerCertificateTrustTest, DefaultTrustChecksRevocationAndTheHostAddress) {
    test_support::http_test_server_t crl_server;
    // A path of its own: the CRL cache is the process's and keyed by URL, and a later server may
    // get the port of an earlier one.
    static int run = 0;
    const std::string path = "/client-trust-" + std::to_string(++run) + "-good.crl";
    // The CRL lists no serials, so both leaves that name it come out as Good.
    crl_server.serve(path, 200, ca_.IssueCrlDer());
    const auto good = leaf({"127.0.0.1"}, {crl_server.url(path)});
    const auto server = trust_server(good);
    {
        // The inner block ends this capture before the next one starts, which keeps the two
        // connections' log lines apart.
        test_support::log_capture_t capture;
        const auto body = netlib::CHttpDownloader::Download(server->url("/file"), 30, kTrustDirect);

        EXPECT_EQ(std::string(body.begin(), body.end()), "trusted body");
        EXPECT_NE(capture.bodies().find("[0] Certificate [" + good.cert.SubjectText() +
                                        "] checked by CRL. status: Good"),
                  std::string::npos)
            << capture.bodies();
    }
    // Its DNS name is "localhost", but only the certificate's addresses count for an address; its
    // revocation is Good, so the host check at depth 0 decides.
    const auto elsewhere = leaf({"10.9.9.9"}, {crl_server.url(path)});
    const auto other = trust_server(elsewhere);
    test_support::log_capture_t capture;
    try {
        netlib::CHttpDownloader::Download(other->url("/file"), 30, kTrustDirect);
        ADD_FAILURE() << "downloaded";
    } catch (const netlib::CHttpDownloader::CDownloadException& e) {
        // No HTTP code means that the download failed before any response arrived, as it must when
        // the certificate is refused.
        EXPECT_FALSE(e.HasHttpCode()) << e.what();
    }
    EXPECT_NE(capture.bodies().find("ERR |Certificate hostname verification for host [127.0.0.1] failed\n"),
              std::string::npos)
        << capture.bodies();
    // The client breaks off during the handshake, so the server completes none.
    EXPECT_EQ(other->handshakes(), 0);
}

TEST_F(ServerCertificateTrustTest, ATrustedChainIsTriedOnceAtCreation) {
    test_support::CertSpec self_spec;
    self_spec.common_name = "self-signed trust server";
    self_spec.ip_addresses = {"127.0.0.1"};
    const auto self = test_support::TestIdentity::SelfSigned(self_spec);
    const auto server = trust_server(self);
    const web::uri uri(server->url("/file"));

    // Trusted as given: the library verifies with the chain itself.
    auto client = netlib::CreateHttpClient(
        uri, true, 30, std::vector<CX509CertBlob>{CX509CertBlob(self.cert.Der())}, kTrustDirect);
    EXPECT_EQ(client.request(web::http::methods::GET).get().status_code(), 200);

    // A chain that neither verifies the server nor starts with its certificate.
    const int before = server->handshakes();
    test_support::log_capture_t capture;
    web::http::client::http_client_config config;
    // The chain is tried while the client is being configured, so the error appears here and not
    // at a first request. The CA given did not issue the self-signed server certificate.
    EXPECT_EQ(test_support::what_of([&] {
                  netlib::ssl::ConfigureServerCertificateTrust(
                      config, true, uri, std::vector<CX509CertBlob>{CX509CertBlob(ca_.Cert().Der())}, 30);
              }),
              "Unknown server certificate");
    EXPECT_EQ(server->handshakes(), before);
    EXPECT_NE(capture.bodies().find("ERR |Invalid server certificate:\n"), std::string::npos)
        << capture.bodies();
}

TEST_F(ServerCertificateTrustTest, ARegisteredUpperCaseThumbprintTrustsTheServerWhateverItAnswers) {
    const auto pinned = leaf({"10.9.9.9"});  // no host check in this mode
    const auto server = trust_server(pinned, 404);
    const web::uri uri(server->url("/"));
    const std::string thumbprint = crypto::openssl::CX509(pinned.cert.NewReference()).GetSha1Thumbprint();

    // The server answers 404, which does not matter: the certificate is judged, not the response.
    EXPECT_NO_THROW(netlib::ssl::ValidateServerCertificate(uri, thumbprint, 30));

    // This leaf has the right address and the same registered CA, so the lower-case thumbprint is
    // what makes the validation fail.
    const auto other = leaf({"127.0.0.1"});
    const auto other_server = trust_server(other);
    std::string lower = crypto::openssl::CX509(other.cert.NewReference()).GetSha1Thumbprint();
    for (char& c : lower) {
        // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned
        // char first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const std::string failure = test_support::what_of(
        [&] { netlib::ssl::ValidateServerCertificate(web::uri(other_server->url("/")), lower, 30); });
    EXPECT_NE(failure.find("Failed to validate certificate. Endpoint: [" + other_server->url("/") +
                           "]. Thumbprint: [" + lower + "]"),
              std::string::npos)
        << failure;
}

TEST_F(ServerCertificateTrustTest, AThumbprintOfNineteenBytesIsRefused) {
    // Two hex digits make one byte, so 38 digits give 19 bytes, one short of a SHA-1 digest's 20
    // bytes or 40 digits.
    const std::string short_thumbprint(38, 'A');
    web::http::client::http_client_config config;

    EXPECT_EQ(test_support::what_of([&] {
                  // The host "h" need not exist: the size is checked before any connection is
                  // tried, otherwise another error would come first.
                  netlib::ssl::ConfigureServerCertificateTrustByThumbprint(
                      config, true, web::uri("https://h/"), short_thumbprint, 30);
              }),
              "Invalid certificate thumbprint size: 19 (" + short_thumbprint + ")");
}

}  // namespace
