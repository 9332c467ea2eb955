// identity::COpenSslNtlmAuthenticator: the NTLM version 2 client of a GSS exchange, through the
// NTLM library (ntlm_interface.h): a negotiate message first, then the answer to the server's
// challenge; NTLM version 1 is refused.
//
//   identity::COpenSslNtlmAuthenticator ntlm("user", "DOMAIN", "secret", program_directory);
//   auto negotiate = ntlm.GetNextReply({});
//   auto authenticate = ntlm.GetNextReply(challenge);   // IsComplete() now
//
// Log lines go to the section "iden". One exchange per object, on one thread.
#pragma once

#include <string>
#include <vector>

#include "NetLib/netlib/ntlm_interface.h"
#include "NetLib/netlib/open_id_authenticator.h"

namespace identity {

class COpenSslNtlmAuthenticator : public IGssAuthenticatorImpl {
public:
    enum class EState { Negotiate, Authenticate, Complete };

    // Loads the NTLM library (by name, else from `libraryDirectory`) and, through it, OpenSSL's
    // "legacy" provider (COpenSslModule::GetLegacyProviderPath); a failure propagates.
    COpenSslNtlmAuthenticator(const std::string& user, const std::string& domain, const std::string& password,
                              const std::string& libraryDirectory);
    // Unloads the legacy provider (a failure is the warning "Failed to deinitialize NTLM
    // library") and closes the library.
    ~COpenSslNtlmAuthenticator() override;
    COpenSslNtlmAuthenticator(const COpenSslNtlmAuthenticator&) = delete;
    COpenSslNtlmAuthenticator& operator=(const COpenSslNtlmAuthenticator&) = delete;

    bool IsComplete() override;
    // Negotiate -> Authenticate: the negotiate message; Authenticate -> Complete: the
    // authenticate message for the challenge `serverToken`; in Complete "Authentication is
    // complete". The state moves before the work and stays moved when it fails. Failures get the
    // trace line "Failed to get next reply in openssl ntlm authenticator, state: <state>".
    std::vector<unsigned char> GetNextReply(const std::vector<unsigned char>& serverToken) override;
    // "linux ntlm".
    std::string GetName() override;
    // "OpenSSL NTLM authenticator, state: <state>".
    std::string GetDescription() override;
    // The library's negotiate message, the state left alone.
    std::vector<unsigned char> GetNegotiateMessage() const;

    // "Negotiate", "Authenticate", "Complete", else "Unknown".
    static std::string StateText(EState state);

private:
    std::vector<unsigned char> Authenticate(const std::vector<unsigned char>& challenge);

    std::string user_;
    std::string domain_;
    std::string password_;
    netlib::CNtlmInterface library_;
    EState state_ = EState::Negotiate;
    void* legacyProvider_ = nullptr;
};

}  // namespace identity
