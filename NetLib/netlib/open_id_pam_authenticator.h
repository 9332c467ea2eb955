// identity::COpenIdPamAuthenticator: the OAuth password grant, the user name and password sent
// to the token endpoint themselves (so only ever over HTTPS, identity_service_client.h):
//
//   identity::COpenIdPamAuthenticator pam("a b", "", "p&=");
//   pam.GetAuthCode();    // "grant_type=password&username=a%20b&password=p%26%3D"
//
// Log lines go to the section "iden".
#pragma once

#include <string>

#include "NetLib/netlib/open_id_authenticator.h"

namespace identity {

class COpenIdPamAuthenticator : public IOpenIdAuthenticator {
public:
    COpenIdPamAuthenticator(const std::string& user, const std::string& domain, const std::string& password);
    // Wipes the password.
    ~COpenIdPamAuthenticator() override;

    // Logs "Using PAM authentication" (and the warning "Ignoring domain param." for a domain);
    // user and password are percent-encoded but for letters, digits and "-._~". Failures get
    // the trace line "Failed to generate grant string for pam auth.".
    std::string GetAuthCode() override;
    // "PAM".
    std::string GetName() override;

private:
    std::string user_;
    std::string domain_;
    std::string password_;
};

}  // namespace identity
