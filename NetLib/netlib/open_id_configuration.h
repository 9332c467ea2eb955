// The identity service's OpenID discovery: netlib::EGssSecurityMechanism, the mechanism it
// offers, and netlib::OpenIdConfiguration, the keys of its discovery document that the system
// uses together with the address the client really reached:
//
//   auto config = netlib::LoadOpenIdConfiguration({"https://idp:8443/.well-known/openid-configuration"}, ca);
//   log.message("Open id configuration: %1", config.ToString());
//
// Failures are exceptions whose first line is the first failure's message (see each function).
// Nothing is cached; any thread may call these, each call on its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"

namespace netlib {

enum class EGssSecurityMechanism : int32_t {
    None = 0,
    Kerberos = 1,
    NtlmKerberos = 2,
};

// "None", "Kerberos", "NtlmKerberos"; any other value throws exc::runtime_exc_t "Unknown GSS
// security mechanism <value>." with the trace line "Failed to covert EGssSecurityMechanism to
// string.".
std::string ToString(EGssSecurityMechanism mechanism);

struct OpenIdConfiguration {
    std::string gss_endpoint;    // "gss_endpoint", empty when absent
    std::string token_endpoint;  // "token_endpoint", required
    EGssSecurityMechanism gss_supported_mechanism = EGssSecurityMechanism::None;  // any integer is kept
    std::string resolvedHostname;  // the address the discovery connection reached
    std::string gss_spn;           // "gss_spn", empty when absent

    // "gss_endpoint: <v>; token_endpoint: <v>; supported_mechanism: <text> ;resolvedHostname: <v> ;"
    // with "<empty>" for an empty text; fails as ToString(EGssSecurityMechanism) does.
    std::string ToString() const;
};

// Downloads the document from the first of `urls` that answers (CBoostBeastHttpClient, 360 s),
// requesting the path of the first URL, and reads it as ParseOpenIdConfiguration does plus
// "gss_spn"; resolvedHostname is the address that answered. Every failure gets the trace line
// "Failed to download open-id configuration from: <urls joined with ";">.".
OpenIdConfiguration LoadOpenIdConfiguration(const std::vector<std::string>& urls,
                                            const boost::shared_ptr<crypto::openssl::CX509>& cert);
// Reads "gss_endpoint" (a string when present), "token_endpoint" (a string, required) and
// "gss_supported_mechanism" (a number when present, truncated toward zero) from the JSON text;
// other keys are ignored. Failures get the trace line "Failed to parse open id configuration:
// <text>.".
OpenIdConfiguration ParseOpenIdConfiguration(const std::string& text);

}  // namespace netlib
