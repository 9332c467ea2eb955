// plug_common::CForeignIdentityServiceConnectionInfo: where the central backup server's
// identity service is, as the server tells it over the fresh TLS link of the identity-service
// connection, and the ordered OpenID configuration addresses made from it:
//
//   <CForeignIdentityServiceConnectionInfo HostName="idp" Port="8443" UseTls="true"
//       CertificateBase64="MIIB...">
//     <IpAddresses>10.0.0.5, fe80::1</IpAddresses>
//   </CForeignIdentityServiceConnectionInfo>
//
//   auto info = plug_common::CForeignIdentityServiceConnectionInfo::FromXml(text);
//   auto urls = plug_common::GenerateOpenidConfigurationUrls(info, "fe80::1");
//   // "https://[fe80::1]:8443/.well-known/openid-configuration", then idp's, then 10.0.0.5's
//
// "HostName", "Port" and "UseTls" are required, "CertificateBase64" too when "UseTls" is true
// (any text but "0" and "false" in any case); it is not read otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"

namespace plug_common {

struct CForeignIdentityServiceConnectionInfo {
    std::string hostName;
    int32_t port = 0;
    bool useTls = false;
    boost::shared_ptr<crypto::openssl::CX509> certificate;  // empty unless useTls
    std::vector<std::string> ipAddresses;                   // in document order

    // Failures keep their error ("XML root node [%1] was not found.", "Attribute value is not
    // specified. Attribute: [%1].", the number and certificate errors) with the trace line
    // "Failed to read identity service connection info from XML.".
    static CForeignIdentityServiceConnectionInfo FromXml(const std::string& text);
};

// "%1://%2:%3/.well-known/openid-configuration": "https" or "http" by useTls, `host` (an IPv6
// address in brackets), the record's port.
std::string MakeOpenIdConfigurationUrl(const CForeignIdentityServiceConnectionInfo& info,
                                       const std::string& host);
// The same with the record's host name.
std::string MakeOpenIdConfigurationUrl(const CForeignIdentityServiceConnectionInfo& info);

// The host-name address, with each IP address's one appended, or put in front when that IP is
// exactly `connectedHost` (the host through which the server was reached). A failure gets the
// trace line "Failed to generate OpenidConfigurationUrls.".
std::vector<std::string> GenerateOpenidConfigurationUrls(const CForeignIdentityServiceConnectionInfo& info,
                                                         const std::string& connectedHost);

}  // namespace plug_common
