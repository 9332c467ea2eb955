// The identity service's connection information and the OpenID configuration addresses made
// from it, with a certificate made at test time.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/text/base64.h"
#include "plugin/client/identity_service_connection_info.h"
#include "tests/support/test_certificates.h"
#include "tests/support/what_of.h"

namespace {

using plug_common::CForeignIdentityServiceConnectionInfo;
using plug_common::GenerateOpenidConfigurationUrls;
using test_support::what_of;

std::string IdentityCertificateBase64() {
    static const std::vector<unsigned char> der = [] {
        test_support::CertSpec spec;
        spec.common_name = "idp";
        return test_support::TestIdentity::SelfSigned(spec).cert.Der();
    }();
    return util::base64_encode(reinterpret_cast<const char*>(der.data()), der.size());
}

std::string InfoXml(const std::string& attributes, const std::string& body = "") {
    return "<CForeignIdentityServiceConnectionInfo " + attributes + ">" + body +
           "</CForeignIdentityServiceConnectionInfo>";
}

TEST(IdentityServiceConnectionInfo, ReadsEveryFieldAndPutsTheConnectedAddressFirst) {
    const auto info = CForeignIdentityServiceConnectionInfo::FromXml(
        InfoXml("HostName=\"idp.example\" Port=\"8443\" UseTls=\"TRUE\" Extra=\"x\" CertificateBase64=\"" +
                    IdentityCertificateBase64() + "\"",
                "<IpAddresses>10.0.0.5, fd00::5</IpAddresses><Other/>"));
    EXPECT_EQ(info.hostName, "idp.example");
    EXPECT_EQ(info.port, 8443);
    EXPECT_TRUE(info.useTls);
    ASSERT_TRUE(info.certificate);
    EXPECT_NE(info.certificate->GetSubjectName().find("idp"), std::string::npos);
    EXPECT_EQ(info.ipAddresses, (std::vector<std::string>{"10.0.0.5", "fd00::5"}));

    EXPECT_EQ(GenerateOpenidConfigurationUrls(info, "fd00::5"),
              (std::vector<std::string>{"https://[fd00::5]:8443/.well-known/openid-configuration",
                                        "https://idp.example:8443/.well-known/openid-configuration",
                                        "https://10.0.0.5:8443/.well-known/openid-configuration"}));
    // The host name as the connected host changes nothing.
    EXPECT_EQ(GenerateOpenidConfigurationUrls(info, "idp.example"),
              (std::vector<std::string>{"https://idp.example:8443/.well-known/openid-configuration",
                                        "https://10.0.0.5:8443/.well-known/openid-configuration",
                                        "https://[fd00::5]:8443/.well-known/openid-configuration"}));
}

TEST(IdentityServiceConnectionInfo, KeepsEmptyAndRepeatedAddressesInTheirPlaces) {
    const auto info = CForeignIdentityServiceConnectionInfo::FromXml(InfoXml(
        "HostName=\"h\" Port=\"80\" UseTls=\"0\"", "<IpAddresses>1.1.1.1,,2.2.2.2, 1.1.1.1,</IpAddresses>"));
    EXPECT_EQ(info.ipAddresses, (std::vector<std::string>{"1.1.1.1", "", "2.2.2.2", "1.1.1.1"}));
    EXPECT_EQ(GenerateOpenidConfigurationUrls(info, "1.1.1.1"),
              (std::vector<std::string>{"http://1.1.1.1:80/.well-known/openid-configuration",
                                        "http://1.1.1.1:80/.well-known/openid-configuration",
                                        "http://h:80/.well-known/openid-configuration",
                                        "http://:80/.well-known/openid-configuration",
                                        "http://2.2.2.2:80/.well-known/openid-configuration"}));
    EXPECT_TRUE(
        CForeignIdentityServiceConnectionInfo::FromXml(InfoXml("HostName=\"h\" Port=\"1\" UseTls=\"0\""))
            .ipAddresses.empty());
    EXPECT_TRUE(CForeignIdentityServiceConnectionInfo::FromXml(
                    InfoXml("HostName=\"h\" Port=\"1\" UseTls=\"0\"", "<IpAddresses></IpAddresses>"))
                    .ipAddresses.empty());
}

TEST(IdentityServiceConnectionInfo, ReadsTheTlsFlagByTheBooleanRule) {
    const struct {
        std::string value;
        bool tls;
    } cases[] = {{"true", true}, {"TRUE", true},   {"yes", true},   {"", true},
                 {"0", false},   {"false", false}, {"FALSE", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Without TLS a certificate attribute is not read, not even a broken one.
        const std::string certificate = c.tls ? IdentityCertificateBase64() : "not base64 !";
        const auto info = CForeignIdentityServiceConnectionInfo::FromXml(
            InfoXml("HostName=\"h\" Port=\"443\" UseTls=\"" + c.value + "\" CertificateBase64=\"" +
                    certificate + "\""));
        EXPECT_EQ(info.useTls, c.tls);
        EXPECT_EQ(static_cast<bool>(info.certificate), c.tls);
        EXPECT_EQ(plug_common::MakeOpenIdConfigurationUrl(info),
                  std::string(c.tls ? "https" : "http") + "://h:443/.well-known/openid-configuration");
    }
}

TEST(IdentityServiceConnectionInfo, FailsOnMissingOrBrokenValues) {
    const std::string trace = "\n--tr:Failed to read identity service connection info from XML.";
    const struct {
        std::string xml;
        std::string message;
    } cases[] = {
        {InfoXml("HostName=\"h\" UseTls=\"0\""), "Attribute value is not specified. Attribute: [Port]."},
        {InfoXml("Port=\"1\" UseTls=\"0\""), "Attribute value is not specified. Attribute: [HostName]."},
        {InfoXml("HostName=\"h\" Port=\"1\""), "Attribute value is not specified. Attribute: [UseTls]."},
        {InfoXml("HostName=\"h\" Port=\"1\" UseTls=\"1\""),
         "Attribute value is not specified. Attribute: [CertificateBase64]."},
        {InfoXml("HostName=\"h\" Port=\"abc\" UseTls=\"0\""),
         "Cannot convert string value to signed integer. Given string: [abc]."},
        {"<Other HostName=\"h\" Port=\"1\" UseTls=\"0\"/>",
         "XML root node [CForeignIdentityServiceConnectionInfo] was not found."},
        {InfoXml("HostName=\"h\" Port=\"1\" UseTls=\"1\" CertificateBase64=\"" +
                 util::base64_encode(std::string("not a certificate")) + "\""),
         "Failed to convert DER to X509 certificate."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        const std::string message =
            what_of<exc::exc_base_t>([&] { CForeignIdentityServiceConnectionInfo::FromXml(c.xml); });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_NE(message.find(trace), std::string::npos) << message;
    }
    EXPECT_NE(what_of<exc::exc_base_t>([] {
                  CForeignIdentityServiceConnectionInfo::FromXml("not xml <");
              }).find(trace),
              std::string::npos);
}

}  // namespace
