// netlib::CIdentityServiceClient: an access token from the identity service. It keeps the
// discovered endpoints (open_id_configuration.h), picks an authenticator by the offered
// mechanism and the credentials, has it make a grant and sends the grant to the token endpoint:
//
//   netlib::CIdentityServiceClient client(LoadOpenIdConfiguration(urls, ca), ca);
//   std::string token = client.AuthenticateViaIdentityService(user, domain, password,
//                                                             config.gss_supported_mechanism, dir);
//
// The endpoints' host is replaced by the address the discovery reached, while the requests'
// Host field keeps the configured name. Log lines go to the section "iden". No locks: one
// thread uses an object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "NetLib/netlib/open_id_authenticator.h"
#include "NetLib/netlib/open_id_configuration.h"

namespace netlib {

// The OAuth client name of the backup agent at the identity service.
constexpr const char* kIdentityServiceClientId = "kavor-backup-agent";

class CIdentityServiceClient {
public:
    CIdentityServiceClient(const OpenIdConfiguration& config,
                           const boost::shared_ptr<crypto::openssl::CX509>& cert);

    void SetClientId(const std::string& clientId) { clientId_ = clientId; }
    void SetGssAllowed(bool allowed) { gssAllowed_ = allowed; }
    void SetPamAllowed(bool allowed) { pamAllowed_ = allowed; }

    // The "access_token" of the token endpoint's answer. Failures carry "Failed to generate
    // grant string." (choosing the authenticator, its grant, the token request: "Failed to
    // perform authentication." with its cause in the log), "Failed to get access token from
    // response." (an answer without a string "access_token"), and always "Failed to get token.".
    // `libraryDirectory`: where the NTLM library is looked for when it is not found by name.
    std::string AuthenticateViaIdentityService(const std::string& user, const std::string& domain,
                                               const std::string& password, int32_t mechanism,
                                               const std::string& libraryDirectory);

    // PAM (a domain that is empty or ".", PAM allowed) for mechanisms 0 and 1, GSS over NTLM for
    // 2 (GSS allowed); empty when none fits. Mechanism 0 without PAM throws "Failed to establish a
    // connection: the server is not joined to the domain [<domain>], or Pluggable Authentication
    // Module (PAM) [<true|false>] is not enabled."; an unknown mechanism throws as
    // ToString(EGssSecurityMechanism) does.
    std::shared_ptr<identity::IOpenIdAuthenticator> CreateOpenIdAuthenticator(
        int32_t mechanism, const std::string& user, const std::string& domain, const std::string& password,
        const std::string& gssUrl, const std::string& gssHostName, const std::string& libraryDirectory) const;

    // The GSS endpoint with the resolved host in it ("" without endpoint; unchanged without a
    // resolved host); trace line "Failed to generate gss endpoint.".
    std::string GetGssEndpointUrl() const;
    // The same for the token endpoint; "Token endpoint is not set." without one; trace line
    // "Failed to generate token endpoint.".
    std::string GetTokenEndpointUrl() const;

private:
    std::string SendTokenRequest(const std::string& grant) const;

    std::string gssEndpoint_;
    std::string tokenEndpoint_;
    std::string resolvedHost_;
    boost::shared_ptr<crypto::openssl::CX509> cert_;
    std::string clientId_;
    bool gssAllowed_ = true;
    bool pamAllowed_ = true;
};

// "<scheme>://<host>:<port><path>" of `url` with `host` in it (IPv6 in brackets): query, fragment
// and user information are dropped; a URL without a port gets its scheme's default (443 for
// https, 80 for http). Trace line "Failed to substitute hostname [<host>] to url [<url>].".
std::string SubstituteHostname(const std::string& host, const std::string& url);

}  // namespace netlib
