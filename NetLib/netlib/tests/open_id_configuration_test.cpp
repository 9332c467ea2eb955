/*
 * Runs the discovery document loader against a local service and hands texts straight to the
 * parser. The fixture's publish() starts a service with one scripted route and a certificate from
 * pki_; the loading tests then call LoadOpenIdConfiguration with that service's URLs and the CA
 * certificate of the same PKI. They look at the returned record, at the requests the service
 * received or at the text of the exception. The parsing tests need no service. Error texts are
 * compared with their "--tr:" lines, so the wording is part of what is tested.
 */
#include "NetLib/netlib/open_id_configuration.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "NetLib/netlib/tests/identity_test_support.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using netlib::EGssSecurityMechanism;
using netlib::OpenIdConfiguration;

const char kDiscoveryPath[] = "/.well-known/openid-configuration";

// The stand-in serving `document` as its discovery document on `address`.
class OpenIdConfigurationTest : public ::testing::Test {
protected:
    // The reference stays valid until the next publish() or the end of the test, because service_
    // owns the object. On a second call the new service is constructed before the assignment
    // destroys the old one.
    test_support::identity_service_t& publish(const std::string& document,
                                              const std::string& address = "127.0.0.1",
                                              const std::string& path = kDiscoveryPath) {
        // `path` is the one route in the script. ADownloadFailureNamesEveryUrl depends on this: a
        // request for another path is answered with 404.
        const std::string script = test_support::service_script(
            {{path, test_support::static_route({{200, "OK", document}})}}, address);
        service_ = std::make_unique<test_support::identity_service_t>(folder_.path(), script, pki_.leaf_pem(),
                                                                      pki_.key_pem());
        return *service_;
    }

    // Declared before service_ and so destroyed after it: the service is started with this
    // folder's path and must be gone before the folder is.
    test_support::temp_folder_t folder_{"kavor openid"};
    test_support::identity_pki_t pki_;
    std::unique_ptr<test_support::identity_service_t> service_;
};

TEST_F(OpenIdConfigurationTest, ADocumentWithOnlyTheTokenEndpointKeepsTheReachedAddress) {
    // token_endpoint alone is enough for a successful load. The absent GSS keys leave their
    // defaults, and the additional "issuer" key does not disturb the parse.
    auto& service = publish(R"({"token_endpoint": "https://idp.example:8443/token", "issuer": "x"})");
    const OpenIdConfiguration config =
        netlib::LoadOpenIdConfiguration({service.url(kDiscoveryPath)}, pki_.ca_cert());
    EXPECT_EQ(config.token_endpoint, "https://idp.example:8443/token");
    EXPECT_EQ(config.gss_endpoint, "");
    EXPECT_EQ(config.gss_spn, "");
    EXPECT_EQ(config.gss_supported_mechanism, EGssSecurityMechanism::None);
    // Not a value from the document, which names idp.example: it is the address at which the
    // document was fetched.
    EXPECT_EQ(config.resolvedHostname, "127.0.0.1");
    EXPECT_EQ(
        config.ToString(),
        "gss_endpoint: <empty>; token_endpoint: https://idp.example:8443/token; supported_mechanism: None "
        ";resolvedHostname: 127.0.0.1 ;");
}

TEST_F(OpenIdConfigurationTest, TheFirstUrlsPathIsAskedOfWhicheverServerAnswers) {
    // The first URL must fail to connect, so that the loader goes on to the second one.
    test_support::refusing_port_t refusing;
    auto& service = publish(
        R"({"token_endpoint": "https://idp/t", "gss_endpoint": "https://idp/gss", "gss_spn": "HTTP/idp",)"
        R"( "gss_supported_mechanism": 2.7})",
        "::1", "/first/.well-known/openid-configuration");
    // The two paths differ so that the recorded request tells which one was used. The service has
    // a route for "/first/..." alone, so asking it for the "/second/..." path of its own URL would
    // not find the document.
    const std::vector<std::string> urls = {
        "https://localhost:" + std::to_string(refusing.port()) + "/first/.well-known/openid-configuration",
        service.url("/second/.well-known/openid-configuration", "::1")};
    const OpenIdConfiguration config = netlib::LoadOpenIdConfiguration(urls, pki_.ca_cert());
    EXPECT_EQ(config.gss_endpoint, "https://idp/gss");
    EXPECT_EQ(config.gss_spn, "HTTP/idp");
    // The document says 2.7: a fraction does not fail the parse, and the value still ends as a
    // known mechanism.
    EXPECT_EQ(config.gss_supported_mechanism, EGssSecurityMechanism::NtlmKerberos);
    EXPECT_EQ(config.resolvedHostname, "::1");
    const auto requests = test_support::read_requests(service);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/first/.well-known/openid-configuration");
    // The host name is also taken from the first URL, without its port, although the connection
    // went to "::1".
    EXPECT_EQ(requests[0].header("Host"), "localhost");
}

TEST_F(OpenIdConfigurationTest, ADownloadFailureNamesEveryUrl) {
    // The document is served at another path, so the discovery path gives the 404 expected below.
    auto& service = publish("{}", "127.0.0.1", "/elsewhere");
    const std::string url = service.url(kDiscoveryPath);
    const std::string text = test_support::what_of([&] {
        // The same URL twice: the message lists both, joined by ";", so repeated URLs are not
        // merged.
        netlib::LoadOpenIdConfiguration({url, url}, pki_.ca_cert());
    });
    // rfind with position 0 can match at the start alone, which makes this a "starts with" check.
    EXPECT_EQ(text.rfind("Server error 404: Not Found\n", 0), 0u) << text;
    EXPECT_NE(text.find("--tr:Failed to download open-id configuration from: " + url + ";" + url + "."),
              std::string::npos)
        << text;
}

TEST(OpenIdConfiguration, ParseKeepsAnyMechanismButToStringNamesOnlyKnownOnes) {
    // This document has a gss_spn but no gss_endpoint, and the record's gss_spn stays empty; the
    // two-server test above, whose document has both, keeps it.
    const OpenIdConfiguration config = netlib::ParseOpenIdConfiguration(
        R"({"token_endpoint": "t", "gss_supported_mechanism": 5, "gss_spn": "s"})");
    EXPECT_EQ(static_cast<int32_t>(config.gss_supported_mechanism), 5);
    EXPECT_EQ(config.gss_spn, "");
    EXPECT_EQ(test_support::what_of([&] { config.ToString(); }),
              "Unknown GSS security mechanism 5.\n--tr:Failed to covert EGssSecurityMechanism to string.");
    EXPECT_EQ(test_support::what_of([] { netlib::ToString(static_cast<EGssSecurityMechanism>(-3)); }),
              "Unknown GSS security mechanism -3.\n--tr:Failed to covert EGssSecurityMechanism to string.");
    const std::vector<std::pair<EGssSecurityMechanism, std::string>> names = {
        {EGssSecurityMechanism::None, "None"},
        {EGssSecurityMechanism::Kerberos, "Kerberos"},
        {EGssSecurityMechanism::NtlmKerberos, "NtlmKerberos"}};
    for (const auto& name : names) {
        EXPECT_EQ(netlib::ToString(name.first), name.second);
    }
}

TEST(OpenIdConfiguration, AnEmptyRecordPrintsEmptyMarkers) {
    EXPECT_EQ(OpenIdConfiguration().ToString(),
              "gss_endpoint: <empty>; token_endpoint: <empty>; supported_mechanism: None ;resolvedHostname: "
              "<empty> ;");
}

TEST(OpenIdConfiguration, KeysOfTheWrongTypeFailTheParse) {
    // A null counts as a wrong type and not as an absent key, a quoted "2" is not converted, and
    // 1e300 is a number but fits no integer field. The fifth document has no token_endpoint, the
    // key that cannot be left out.
    const std::vector<std::string> documents = {
        R"({"token_endpoint": 17})",
        R"({"token_endpoint": "t", "gss_endpoint": null})",
        R"({"token_endpoint": "t", "gss_supported_mechanism": "2"})",
        R"({"token_endpoint": "t", "gss_supported_mechanism": 1e300})",
        R"({"gss_endpoint": "g"})",
        "not json",
    };
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        const std::string text = test_support::what_of([&] { netlib::ParseOpenIdConfiguration(document); });
        const std::string trace = "\n--tr:Failed to parse open id configuration: " + document + ".";
        // Guards the next line: with a shorter text the unsigned subtraction would wrap and substr
        // would throw std::out_of_range.
        ASSERT_GE(text.size(), trace.size());
        EXPECT_EQ(text.substr(text.size() - trace.size()), trace);
    }
}

}  // namespace
