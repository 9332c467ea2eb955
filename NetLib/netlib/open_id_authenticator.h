// The interfaces of the identity-service authenticators: identity::IOpenIdAuthenticator makes
// the grant text that the token request sends (open_id_pam_authenticator.h,
// open_id_gss_authenticator.h), identity::IGssAuthenticatorImpl produces and consumes the tokens
// of a GSS exchange (openssl_ntlm_authenticator.h). Each object serves one authentication on one
// thread.
#pragma once

#include <string>
#include <vector>

namespace identity {

class IOpenIdAuthenticator {
public:
    virtual ~IOpenIdAuthenticator() = default;
    // The grant, form-encoded ("grant_type=...").
    virtual std::string GetAuthCode() = 0;
    // The name for the log.
    virtual std::string GetName() = 0;
};

class IGssAuthenticatorImpl {
public:
    virtual ~IGssAuthenticatorImpl() = default;
    // True when there is no further token to send.
    virtual bool IsComplete() = 0;
    // The next token to send, given the token the server sent last (empty at first).
    virtual std::vector<unsigned char> GetNextReply(const std::vector<unsigned char>& serverToken) = 0;
    virtual std::string GetName() = 0;
    // The current state, for messages.
    virtual std::string GetDescription() = 0;
};

}  // namespace identity
