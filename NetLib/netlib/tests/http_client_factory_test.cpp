#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/config/agent_options.h"
#include "CommonLib/crypto/openssl/system_ca_certificates.h"
#include "NetLib/netlib/http_client_factory.h"
#include "NetLib/netlib/http_downloader.h"
#include "NetLib/netlib/linux_default_proxy.h"
#include "NetLib/netlib/ssl/server_certificate_trust.h"
#include "tests/support/file_text.h"
#include "tests/support/http_test_server.h"
#include "tests/support/https_test_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"
#include "tests/support/what_of.h"

namespace {

using test_support::what_of;

// A proxy environment file of its own per test.
class ProxyEnvironmentTest : public ::testing::Test {
protected:
    ProxyEnvironmentTest() : folder_("kavor proxy environment") {}

    std::string write_environment(const std::string& text) {
        test_support::write_file(path(), text);
        return path();
    }
    std::string path() const { return folder_.path() + "/kavor-environment"; }

private:
    test_support::temp_folder_t folder_;
};

// The plain copy's deleter frees nothing outside Windows: the copy is freed here.
std::string password_of(const web::credentials& credentials) {
    auto plain = credentials._internal_decrypt();
    const std::string password = *plain;
    delete plain.release();
    return password;
}

TEST_F(ProxyEnvironmentTest, ReadsTheProxyOfTheTargetsScheme) {
    struct {
        const char* file;
        bool https;
        const char* host;
        uint16_t port;
        const char* user;
        const char* password;
    } const cases[] = {
        {"https_proxy=http://u:p@h\n", true, "h", 3128, "u", "p"},
        {"https_proxy=http://u@h:8080\n", true, "h", 8080, "u", ""},
        {"https_proxy=http://h:0\n", true, "h", 3128, "", ""},
        {"https_proxy=http://u:p:q@h:1\n", true, "h", 1, "u", "p:q"},
        {"http_proxy=http://a:%41@h:81\nhttps_proxy=http://s:9\n", false, "h", 81, "a", "%41"},
        {"http_proxy=http://h:81\n", true, "", 0, "", ""},
        {"HTTPS_PROXY=http://h:81\n", true, "", 0, "", ""},
        {"https_proxy=\n", true, "", 0, "", ""},
        {"no_proxy=a\n", true, "", 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        netlib::cpprest::CLinuxEnvDefaultProxy proxy(c.https, write_environment(c.file));
        EXPECT_EQ(proxy.GetHost(), c.host);
        EXPECT_EQ(proxy.GetPort(), c.port);
        EXPECT_EQ(proxy.GetUserName(), c.user);
        EXPECT_EQ(proxy.GetPassword(), c.password);
        EXPECT_EQ(proxy.IsConfigured(), c.port != 0);
        EXPECT_EQ(proxy.HasCredentials(), std::string(c.user) != "");
    }
}

TEST_F(ProxyEnvironmentTest, AMissingFileLeavesTheProxyUnconfiguredAndABigPortFails) {
    test_support::log_capture_t capture;
    netlib::cpprest::CLinuxHttpsDefaultProxy missing(path());
    EXPECT_FALSE(missing.IsConfigured());
    EXPECT_TRUE(missing.GetNoProxyList().empty());
    EXPECT_EQ(capture.bodies(), "");

    const std::string file = write_environment("https_proxy=http://h:70000\n");
    EXPECT_EQ(what_of([&] {
                  netlib::cpprest::CLinuxHttpsDefaultProxy proxy(file);
              }).rfind("Unable to cast value from [i] to [t]. Value: [70000]", 0),
              0u);
}

TEST_F(ProxyEnvironmentTest, NoProxyEntriesBypassHostsLabelByLabel) {
    netlib::cpprest::CLinuxEnvDefaultProxy listed(
        true, write_environment("https_proxy=http://h:1\nno_proxy= a.b , *.c ,,\n"));
    EXPECT_EQ(listed.GetNoProxyList(), (std::vector<std::string>{"a.b", "*.c"}));
    const auto proxies = listed.GetProxies();
    ASSERT_EQ(proxies->size(), 1u);
    EXPECT_EQ((*proxies)[0].host, L"h");
    EXPECT_EQ((*proxies)[0].port, 1);

    struct {
        const char* entry;
        const char* host;
        bool bypassed;
    } const cases[] = {
        {"a.b , *.c", "a.b", true}, {"a.b , *.c", "x.c", true}, {"a.b , *.c", "c", false},
        {"*", "any.host", true},    {"*.b.c", "a.b.c", true},   {"*.b.c", "x.y.b.c", true},
        {"*.b.c", "b.c", false},    {"b.c", "b.c", true},       {"b.c", "a.b.c", false},
        {".b.c", ".b.c", true},     {".b.c", "a.b.c", false},   {"a.*", "x.y", true},
        {"A.B", "a.b", false},      {"a.b", "a.b.", false},     {"a.b.", "a.b.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " / " + c.host);
        netlib::cpprest::CLinuxEnvDefaultProxy proxy(true,
                                                     write_environment(std::string("no_proxy=") + c.entry));
        EXPECT_EQ(proxy.IsBypassed(c.host), c.bypassed);
    }
}

TEST_F(ProxyEnvironmentTest, DiscoveryGivesAnHttpProxyWithTheFilesCredentials) {
    const std::string file = write_environment("https_proxy=http://u:p@h\nno_proxy=skip.example\n");
    test_support::log_capture_t capture;
    const auto config = netlib::MakeHttpClientConfig(web::uri("https://crl.example/c.crl"), true, 7,
                                                     boost::none, boost::none, file);
    EXPECT_TRUE(config.proxy().is_specified());
    EXPECT_EQ(config.proxy().address().to_string(), "http://h:3128/");
    EXPECT_EQ(config.proxy().credentials().username(), "u");
    EXPECT_EQ(password_of(config.proxy().credentials()), "p");
    EXPECT_EQ(config.timeout<std::chrono::microseconds>().count(), 7000000);
    EXPECT_NE(capture.bodies().find("Using OS default HTTP proxy: [http://h:3128/]\n"), std::string::npos)
        << capture.bodies();
    EXPECT_EQ(capture.bodies().find("p@"), std::string::npos);

    const auto bypassed = netlib::MakeHttpClientConfig(web::uri("https://skip.example/c.crl"), true, 7,
                                                       boost::none, boost::none, file);
    EXPECT_FALSE(bypassed.proxy().is_specified());
}

TEST_F(ProxyEnvironmentTest, AProxyRecordWinsOverTheFile) {
    const std::string file = write_environment("https_proxy=http://u:p@h\nhttp_proxy=http://u:p@h\n");
    test_support::log_capture_t capture;
    const auto direct = netlib::MakeHttpClientConfig(web::uri("https://crl.example/c.crl"), true, 5,
                                                     boost::none, plug_common::ProxyConfig{}, file);
    EXPECT_FALSE(direct.proxy().is_specified());

    const auto password_only = netlib::MakeHttpClientConfig(
        web::uri("http://crl.example/c.crl"), true, 5, boost::none,
        plug_common::ProxyConfig{"http://record.example:8080", "", "secret"}, file);
    EXPECT_EQ(password_only.proxy().address().to_string(), "http://record.example:8080/");
    EXPECT_FALSE(password_only.proxy().credentials().is_set());

    const auto with_user = netlib::MakeHttpClientConfig(
        web::uri("http://skip.example/c.crl"), true, 5, boost::none,
        plug_common::ProxyConfig{"http://record.example:8080", "user", ""}, file);
    EXPECT_EQ(with_user.proxy().credentials().username(), "user");
    EXPECT_EQ(password_of(with_user.proxy().credentials()), "");
    EXPECT_EQ(capture.bodies(),
              "net      | HTTP proxy: [http://record.example:8080], has credentials: [false]\n"
              "net      | HTTP proxy: [http://record.example:8080], has credentials: [true]\n");
    EXPECT_EQ(what_of([&] {
                  netlib::MakeHttpClientConfig(web::uri("http://a.example/"), true, 5, boost::none,
                                               plug_common::ProxyConfig{"http://bad host", "", ""}, file);
              }).empty(),
              false);
}

TEST_F(ProxyEnvironmentTest, AClientGoesThroughTheDiscoveredProxyWithItsCredentials) {
    test_support::http_test_server_t proxy_server;
    proxy_server.serve("http://crl.example/ca.crl", 200, std::string("crl bytes"));
    const std::string file = write_environment(
        "http_proxy=http://user:pass@127.0.0.1:" + std::to_string(proxy_server.port()) + "\n");
    auto client = netlib::CreateHttpClient(web::uri("http://crl.example/ca.crl"), true, 30, boost::none,
                                           boost::none, file);
    const auto response = client.request(web::http::methods::GET).get();
    EXPECT_EQ(response.status_code(), 200);
    const auto body = response.extract_vector().get();
    EXPECT_EQ(std::string(body.begin(), body.end()), "crl bytes");
    const auto heads = proxy_server.requests();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].rfind("GET http://crl.example/ca.crl HTTP/1.1\r\n", 0), 0u) << heads[0];
    // "user:pass" in Base64.
    EXPECT_NE(heads[0].find("Proxy-Authorization: Basic dXNlcjpwYXNz\r\n"), std::string::npos) << heads[0];
}

TEST(ServerCertificateTrust, ValidationOnSetsTheProtocolFloorAndOffSetsNothingElse) {
    web::http::client::http_client_config off;
    netlib::ssl::ConfigureServerCertificateTrust(off, false, web::uri("https://h/"), boost::none, 9);
    EXPECT_FALSE(off.validate_certificates());
    EXPECT_FALSE(off.get_ssl_context_callback());
    EXPECT_EQ(off.timeout<std::chrono::seconds>().count(), 30);

    const auto config = netlib::MakeHttpClientConfig(web::uri("https://h/"), true, 9, boost::none,
                                                     plug_common::ProxyConfig{});
    EXPECT_TRUE(config.validate_certificates());
    ASSERT_TRUE(config.get_ssl_context_callback());
    boost::asio::ssl::context ctx(boost::asio::ssl::context::tls_client);
    config.get_ssl_context_callback()(ctx);
    const long options = SSL_CTX_get_options(ctx.native_handle());
    EXPECT_EQ(options & (SSL_OP_NO_SSLv3 | SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1),
              SSL_OP_NO_SSLv3 | SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1);

    const auto plain =
        netlib::MakeHttpClientConfig(web::uri("http://h/"), true, 9, boost::none, plug_common::ProxyConfig{});
    EXPECT_FALSE(plain.get_ssl_context_callback());
    EXPECT_EQ(plain.timeout<std::chrono::seconds>().count(), 9);
}

// HTTPS clients that validate trust the system's authorities (with the process's extra trusted
// certificates) and check the host; without validation any certificate passes.
TEST(HttpsClientTrust, ValidatingClientsCheckChainAndHostAndOthersAcceptAnyCertificate) {
    // The revocation part of the default trust has tests of its own; these leaves name no CRL.
    CAgentOptions::Instance().SetOption("ObjectStorageTLSRevocationCheck", "0");
    struct revocation_check_back_t {
        ~revocation_check_back_t() {
            CAgentOptions::Instance().SetOption("ObjectStorageTLSRevocationCheck", "1");
        }
    } revocation_check_back;
    const test_support::TestCa ca("Kavor HTTPS trust CA");
    crypto::openssl::CExtraTrustedCertificates::Instance().AddCertificate(ca.Cert().Pem());
    test_support::CertSpec matching;
    matching.ip_addresses = {"127.0.0.1"};
    const auto good = ca.IssueIdentity(matching);
    test_support::CertSpec elsewhere;
    elsewhere.dns_names = {"other.example"};
    const auto wrong_host = ca.IssueIdentity(elsewhere);
    const auto untrusted = test_support::TestIdentity::SelfSigned(matching);
    const boost::optional<plug_common::ProxyConfig> direct = plug_common::ProxyConfig{};

    test_support::https_test_server_t trusted(good.cert.Pem(), good.key.PrivatePem(), "secure");
    const auto body = netlib::CHttpDownloader::Download(trusted.url("/c.crl"), 30, direct);
    EXPECT_EQ(std::string(body.begin(), body.end()), "secure");

    for (const auto* identity : {&wrong_host, &untrusted}) {
        SCOPED_TRACE(identity == &untrusted ? "untrusted" : "wrong host");
        test_support::https_test_server_t server(identity->cert.Pem(), identity->key.PrivatePem(), "secure");
        try {
            netlib::CHttpDownloader::Download(server.url("/c.crl"), 30, direct);
            ADD_FAILURE() << "downloaded";
        } catch (const netlib::CHttpDownloader::CDownloadException& e) {
            EXPECT_FALSE(e.HasHttpCode()) << e.what();
        }
        EXPECT_EQ(server.handshakes(), 0);

        auto client =
            netlib::CreateHttpClient(web::uri(server.url("/c.crl")), false, 30, boost::none, direct);
        const auto response = client.request(web::http::methods::GET).get();
        EXPECT_EQ(response.status_code(), 200);
        EXPECT_EQ(server.handshakes(), 1);
    }
}

}  // namespace
