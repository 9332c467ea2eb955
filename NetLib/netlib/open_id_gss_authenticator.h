// identity::COpenIdGssAuthenticator: the code grant of a GSS exchange with the identity
// service's GSS endpoint. It posts the security authenticator's tokens in "Negotiate" fields
// (CBoostBeastHttpClient, 120 s) while the endpoint answers 401, and turns the "code" of its 200
// answer into "grant_type=urn:kavor:oauth:grant-type:gssapi&code=<code, percent-encoded>".
//
// Log lines go to the section "iden". One authentication per call, on one thread.
#pragma once

#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "NetLib/netlib/open_id_authenticator.h"

namespace identity {

class COpenIdGssAuthenticator : public IOpenIdAuthenticator {
public:
    // `gssUrl`: the endpoint with the reached address already in it; `gssHostName`: the host the
    // identity service named, sent as the Host field; `cert`: extra trust, may be empty.
    COpenIdGssAuthenticator(const std::string& gssUrl, const std::string& gssHostName,
                            const boost::shared_ptr<crypto::openssl::CX509>& cert,
                            const std::shared_ptr<IGssAuthenticatorImpl>& securityAuthenticator);

    // Failures: "Bad status code(<status>) for server challenge message." for a status other
    // than 200 and 401; "Failed to perform authentication." when the security authenticator is
    // done without a 200 (after the error line "Authentication was not successful. ..."); a body
    // without a string "code" with the trace line "Failed to get code from response."; all with
    // the trace line "COpenIdGssAuthenticator::GetAuthCode".
    std::string GetAuthCode() override;
    // The security authenticator's name.
    std::string GetName() override;
    // The GSS host name, with ":<port>" when the GSS URL names a port.
    std::string GetGssHostWithPort() const;

private:
    std::string gssUrl_;
    std::string gssHostName_;
    boost::shared_ptr<crypto::openssl::CX509> cert_;
    std::shared_ptr<IGssAuthenticatorImpl> securityAuthenticator_;
};

}  // namespace identity
