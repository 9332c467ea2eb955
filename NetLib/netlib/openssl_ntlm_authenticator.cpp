/*
 * Runs the client side of an NTLM exchange as a small state machine over a loaded library.
 * GetNextReply must be called twice in order: the first call ignores its token and returns the
 * negotiate message, the second hands the server's challenge to Authenticate. There the password
 * becomes a chain of keys, each derived from the one before, and they end in the authenticate
 * message. The library object has to outlive the legacy provider loaded through it.
 */
#include "NetLib/netlib/openssl_ntlm_authenticator.h"

#include <cstdio>

#include "CommonLib/crypto/openssl/openssl_module.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/secure_zero.h"
#include "NetLib/netlib/identity_sections.h"
#include "network/host_identity.h"

namespace identity {

namespace {

// Key material held between the steps is wiped as it goes.
struct wiped_bytes_t {
    std::vector<unsigned char> bytes;
    // Runs on exceptions too, so a throw halfway through Authenticate still wipes the keys made up
    // to then.
    ~wiped_bytes_t() { util::secure_zero(bytes.data(), bytes.size()); }
};

}  // namespace

COpenSslNtlmAuthenticator::COpenSslNtlmAuthenticator(const std::string& user, const std::string& domain,
                                                     const std::string& password,
                                                     const std::string& libraryDirectory)
    : user_(user), domain_(domain), password_(password), library_(libraryDirectory) {
    try {
        const auto module = crypto::openssl::COpenSslModule::Instance();
        legacyProvider_ =
            library_.LoadLegacyProvider(crypto::openssl::COpenSslModule::GetLegacyProviderPath());
    } catch (...) {
        // A constructor that throws gets no destructor call, so the wipe done there is repeated
        // here before the members are destroyed.
        util::secure_zero(&password_[0], password_.size());
        throw;
    }
}

COpenSslNtlmAuthenticator::~COpenSslNtlmAuthenticator() {
    if (legacyProvider_ != nullptr) {
        try {
            // The provider goes first, as library_ is destroyed only after this body. The
            // exception stops here because one leaving a destructor ends the program.
            library_.UnloadLegacyProvider(legacyProvider_);
        } catch (const std::exception& e) {
            netlib::iden_section().warning_with_exception("Failed to deinitialize NTLM library", e);
        }
    }
    util::secure_zero(&password_[0], password_.size());
}

std::string COpenSslNtlmAuthenticator::StateText(EState state) {
    switch (state) {
        case EState::Negotiate:
            return "Negotiate";
        case EState::Authenticate:
            return "Authenticate";
        case EState::Complete:
            return "Complete";
    }
    // Reached only by a value outside the three enumerators, such as one made by a cast.
    return "Unknown";
}

bool COpenSslNtlmAuthenticator::IsComplete() {
    return state_ == EState::Complete;
}

std::string COpenSslNtlmAuthenticator::GetName() {
    return "linux ntlm";
}

std::string COpenSslNtlmAuthenticator::GetDescription() {
    return format_message("OpenSSL NTLM authenticator, state: {}", StateText(state_));
}

std::vector<unsigned char> COpenSslNtlmAuthenticator::GetNegotiateMessage() const {
    return library_.EncodeNegotiateMessage();
}

std::vector<unsigned char> COpenSslNtlmAuthenticator::GetNextReply(
    const std::vector<unsigned char>& serverToken) {
    try {
        switch (state_) {
            case EState::Negotiate:
                // Moving the state first means that a failed step cannot be repeated. The trace
                // line below also reads the moved state: a failure to encode the negotiate message
                // is reported with "Authenticate".
                state_ = EState::Authenticate;
                return library_.EncodeNegotiateMessage();
            case EState::Authenticate:
                state_ = EState::Complete;
                return Authenticate(serverToken);
            case EState::Complete:
                // Caught by the handler below like a library failure, so the caller sees it with
                // the trace line and the state "Complete".
                throw exc::runtime_exc_t("Authentication is complete");
        }
        throw exc::runtime_exc_t("Unknown state");
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to get next reply in openssl ntlm authenticator, state: {}",
                                StateText(state_), e);
    }
}

std::vector<unsigned char> COpenSslNtlmAuthenticator::Authenticate(
    const std::vector<unsigned char>& challenge) {
    logging::log_section_t& log = netlib::iden_section();
    const netlib::CNtlmInterface::SChallengeMessage server = library_.DecodeChallengeMessage(challenge);
    // "0x", eight hex digits and the terminator take 11 of the 16 bytes; flags of 0x201 print as
    // "0x00000201".
    char flags[16];
    std::snprintf(flags, sizeof(flags), "0x%08x", server.flags);
    if (library_.HasVersionInfo(server.flags)) {
        log.message("Server negotiate flags: %1. Windows version: %2", flags, server.version);
    } else {
        log.message("Server negotiate flags: %1. Windows version is not set.", flags);
    }
    wiped_bytes_t randomKey{library_.GenerateRandomKey()};
    // The version is settled before anything is derived from the password, so a refused server
    // gets no response computed from it.
    if (!library_.IsNtlmV2Flags(server.flags)) {
        throw exc::runtime_exc_t("NTLMv1 authentication is not supported.");
    }
    wiped_bytes_t ntowfV1{library_.GenerateNTOWFv1Key(password_)};
    // The version 2 key builds on the version 1 hash and binds it to user and domain; the same two
    // values must go into the final message for the server to arrive at the same key.
    wiped_bytes_t ntowfV2{library_.GenerateNTOWFv2Key(ntowfV1.bytes, user_, domain_)};
    // One client challenge serves both responses below.
    const std::vector<unsigned char> clientChallenge = library_.GenerateRandomChallenge();
    const std::vector<unsigned char> lmResponse =
        library_.ComputeLmResponseV2(ntowfV2.bytes, server.serverChallenge, clientChallenge);
    const std::vector<unsigned char> ntResponse = library_.ComputeNtResponseV2(
        ntowfV2.bytes, server.serverChallenge, clientChallenge, server.targetInfo);
    // Guards the iterator arithmetic that follows: with a 12-byte response, begin() + 16 would
    // point past the end.
    if (ntResponse.size() < 16) {
        throw exc::runtime_exc_t("The NTLM library returned an NTv2 response without its 16-byte proof");
    }
    const std::vector<unsigned char> proof(ntResponse.begin(), ntResponse.begin() + 16);
    // The session base key serves as the key-exchange key with NTLM version 2.
    wiped_bytes_t sessionBaseKey{library_.SessionBaseKeyV2(ntowfV2.bytes, proof)};
    // The random key leaves this method only in this form, encrypted under the session base key.
    const std::vector<unsigned char> encryptedKey =
        library_.EncryptedSessionKey(sessionBaseKey.bytes, randomKey.bytes);
    const std::string workstation = io::net::GetLocalHostName();
    return library_.EncodeAuthMessage(server.flags, lmResponse, ntResponse, domain_, user_, workstation,
                                      encryptedKey);
}

}  // namespace identity
