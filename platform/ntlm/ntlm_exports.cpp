// libPerisk.so: the exported functions of the NTLM helper library stand-in over ntlm_core.h, in
// the convention of NetLib/netlib/ntlm_library_api.h (results malloc'd, error texts on false).
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include "NetLib/netlib/ntlm_library_api.h"
#include "platform/ntlm/ntlm_core.h"

namespace {

using ntlmstandin::bytes_t;

char* copy_text(const std::string& text) {
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out != nullptr) {
        std::memcpy(out, text.c_str(), text.size() + 1);
    }
    return out;
}

unsigned char* copy_bytes(const bytes_t& data) {
    unsigned char* out = static_cast<unsigned char*>(std::malloc(data.empty() ? 1 : data.size()));
    if (out != nullptr && !data.empty()) {
        std::memcpy(out, data.data(), data.size());
    }
    return out;
}

// Runs `work`; an exception becomes false with its text in *error.
template <typename Work>
bool guarded(char** error, Work work) {
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        if (error != nullptr) {
            *error = copy_text(e.what());
        }
    } catch (...) {
        if (error != nullptr) {
            *error = copy_text("Unknown failure in the NTLM library");
        }
    }
    return false;
}

bytes_t bytes_of(const unsigned char* data, size_t size) {
    return data == nullptr ? bytes_t() : bytes_t(data, data + size);
}

bytes_t key_of(const unsigned char* key) {
    return bytes_of(key, ntlm::kNtlmKeySize);
}

void give_bytes(const bytes_t& data, unsigned char** out, size_t* size) {
    *out = copy_bytes(data);
    if (*out == nullptr) {
        throw std::bad_alloc();
    }
    if (size != nullptr) {
        *size = data.size();
    }
}

void give_key(const bytes_t& key, unsigned char** out) {
    if (key.size() != ntlm::kNtlmKeySize) {
        throw std::runtime_error("Key has a wrong size");
    }
    give_bytes(key, out, nullptr);
}

std::string text_of(const char* text) {
    return text == nullptr ? std::string() : std::string(text);
}

}  // namespace

#define KAVOR_NTLM_EXPORT extern "C" __attribute__((visibility("default")))

KAVOR_NTLM_EXPORT bool IsFipsEnabled() {
    return EVP_default_properties_is_fips_enabled(nullptr) == 1;
}

KAVOR_NTLM_EXPORT bool IsNtlmV2Flags(uint32_t flags) {
    return (flags & ntlmstandin::kNegotiateExtendedSessionSecurity) != 0;
}

KAVOR_NTLM_EXPORT bool HasVersionInfo(uint32_t flags) {
    return (flags & ntlmstandin::kNegotiateVersion) != 0;
}

KAVOR_NTLM_EXPORT bool EncodeNegotiateMessage(unsigned char** message, size_t* size, char** error) {
    return guarded(error, [&] { give_bytes(ntlmstandin::negotiate_message(), message, size); });
}

KAVOR_NTLM_EXPORT bool DecodeChallengeMessage(const unsigned char* message, size_t size, uint32_t* flags,
                                              char** targetName, unsigned char** serverChallenge,
                                              size_t* serverChallengeSize, unsigned char** targetInfo,
                                              size_t* targetInfoSize, char** version, char** error) {
    return guarded(error, [&] {
        const ntlmstandin::challenge_t challenge = ntlmstandin::decode_challenge(bytes_of(message, size));
        *flags = challenge.flags;
        give_bytes(challenge.server_challenge, serverChallenge, serverChallengeSize);
        give_bytes(challenge.target_info, targetInfo, targetInfoSize);
        *targetName = copy_text(challenge.target_name);
        *version = copy_text(challenge.version);
    });
}

KAVOR_NTLM_EXPORT bool EncodeAuthMessage(uint32_t flags, const unsigned char* lmResponse, size_t lmSize,
                                         const unsigned char* ntResponse, size_t ntSize, const char* domain,
                                         const char* user, const char* workstation,
                                         const unsigned char* encryptedKey, unsigned char** message,
                                         size_t* size, char** error) {
    return guarded(error, [&] {
        give_bytes(ntlmstandin::auth_message(flags, bytes_of(lmResponse, lmSize),
                                             bytes_of(ntResponse, ntSize), text_of(domain), text_of(user),
                                             text_of(workstation), key_of(encryptedKey)),
                   message, size);
    });
}

KAVOR_NTLM_EXPORT bool EncryptedSessionKey(const unsigned char* keyExchangeKey,
                                           const unsigned char* randomKey, unsigned char** key,
                                           char** error) {
    return guarded(error, [&] {
        give_key(ntlmstandin::encrypted_session_key(key_of(keyExchangeKey), key_of(randomKey)), key);
    });
}

KAVOR_NTLM_EXPORT bool SessionBaseKey(const unsigned char* ntowfV1, unsigned char** key, char** error) {
    return guarded(error, [&] { give_key(ntlmstandin::session_base_key_v1(key_of(ntowfV1)), key); });
}

KAVOR_NTLM_EXPORT bool SessionBaseKeyV2(const unsigned char* ntowfV2, const unsigned char* proof,
                                        size_t proofSize, unsigned char** key, char** error) {
    return guarded(error, [&] {
        give_key(ntlmstandin::session_base_key_v2(key_of(ntowfV2), bytes_of(proof, proofSize)), key);
    });
}

KAVOR_NTLM_EXPORT bool ComputeNtResponse(const unsigned char* ntowfV1, const unsigned char* serverChallenge,
                                         size_t serverChallengeSize, unsigned char** response, size_t* size,
                                         char** error) {
    return guarded(error, [&] {
        give_bytes(
            ntlmstandin::nt_response_v1(key_of(ntowfV1), bytes_of(serverChallenge, serverChallengeSize)),
            response, size);
    });
}

KAVOR_NTLM_EXPORT bool ComputeNtResponseV2(const unsigned char* ntowfV2, const unsigned char* serverChallenge,
                                           size_t serverChallengeSize, const unsigned char* clientChallenge,
                                           size_t clientChallengeSize, const unsigned char* targetInfo,
                                           size_t targetInfoSize, unsigned char** response, size_t* size,
                                           char** error) {
    return guarded(error, [&] {
        give_bytes(
            ntlmstandin::nt_response_v2(key_of(ntowfV2), bytes_of(serverChallenge, serverChallengeSize),
                                        bytes_of(clientChallenge, clientChallengeSize),
                                        bytes_of(targetInfo, targetInfoSize), ntlmstandin::filetime_now()),
            response, size);
    });
}

KAVOR_NTLM_EXPORT bool ComputeLmResponseV2(const unsigned char* ntowfV2, const unsigned char* serverChallenge,
                                           size_t serverChallengeSize, const unsigned char* clientChallenge,
                                           size_t clientChallengeSize, unsigned char** response, size_t* size,
                                           char** error) {
    return guarded(error, [&] {
        give_bytes(
            ntlmstandin::lm_response_v2(key_of(ntowfV2), bytes_of(serverChallenge, serverChallengeSize),
                                        bytes_of(clientChallenge, clientChallengeSize)),
            response, size);
    });
}

KAVOR_NTLM_EXPORT bool GenerateRandomChallenge(unsigned char** challenge, size_t* size, char** error) {
    return guarded(error, [&] { give_bytes(ntlmstandin::random_bytes(8), challenge, size); });
}

KAVOR_NTLM_EXPORT bool GenerateRandomKey(unsigned char** key, char** error) {
    return guarded(error, [&] { give_key(ntlmstandin::random_bytes(ntlm::kNtlmKeySize), key); });
}

KAVOR_NTLM_EXPORT bool GenerateNTOWFv1Key(const char* password, unsigned char** key, char** error) {
    return guarded(error, [&] { give_key(ntlmstandin::ntowf_v1(text_of(password)), key); });
}

KAVOR_NTLM_EXPORT bool GenerateNTOWFv2Key(const unsigned char* ntowfV1, const char* user, const char* domain,
                                          unsigned char** key, char** error) {
    return guarded(error, [&] {
        give_key(ntlmstandin::ntowf_v2(key_of(ntowfV1), text_of(user), text_of(domain)), key);
    });
}

// With NTLM version 2 the key-exchange key is the session base key (MS-NLMP 3.4.5.1).
KAVOR_NTLM_EXPORT bool GenerateKeyExchangeKey(const unsigned char* sessionBaseKey, unsigned char** key,
                                              char** error) {
    return guarded(error, [&] { give_key(key_of(sessionBaseKey), key); });
}

KAVOR_NTLM_EXPORT bool CreateSignsealKeys(uint32_t flags, const unsigned char* exportedSessionKey,
                                          void** keys, char** error) {
    return guarded(error,
                   [&] { *keys = ntlmstandin::create_sign_seal_keys(flags, key_of(exportedSessionKey)); });
}

KAVOR_NTLM_EXPORT void DeleteSignsealKeys(void* keys) {
    ntlmstandin::delete_sign_seal_keys(static_cast<ntlmstandin::sign_seal_keys_t*>(keys));
}

KAVOR_NTLM_EXPORT bool SealMessage(void* keys, const unsigned char* message, size_t size,
                                   unsigned char** sealed, size_t* sealedSize, unsigned char** signature,
                                   size_t* signatureSize, char** error) {
    return guarded(error, [&] {
        bytes_t out;
        bytes_t sign;
        ntlmstandin::seal(*static_cast<ntlmstandin::sign_seal_keys_t*>(keys), bytes_of(message, size), out,
                          sign);
        give_bytes(out, sealed, sealedSize);
        give_bytes(sign, signature, signatureSize);
    });
}

KAVOR_NTLM_EXPORT bool UnsealMessage(void* keys, const unsigned char* sealed, size_t size,
                                     const unsigned char* signature, size_t signatureSize,
                                     unsigned char** message, size_t* messageSize, char** error) {
    return guarded(error, [&] {
        give_bytes(ntlmstandin::unseal(*static_cast<ntlmstandin::sign_seal_keys_t*>(keys),
                                       bytes_of(sealed, size), bytes_of(signature, signatureSize)),
                   message, messageSize);
    });
}

KAVOR_NTLM_EXPORT bool ConvertNtlmBufferToNtlmTargetInfo(const unsigned char* buffer, size_t size,
                                                         ntlm::SNtlmTargetInfo* info, char** error) {
    return guarded(error, [&] {
        const ntlmstandin::target_info_t parsed = ntlmstandin::decode_target_info(bytes_of(buffer, size));
        info->nbComputerName = copy_text(parsed.nb_computer_name);
        info->nbDomainName = copy_text(parsed.nb_domain_name);
        info->dnsComputerName = copy_text(parsed.dns_computer_name);
        info->dnsDomainName = copy_text(parsed.dns_domain_name);
        info->dnsTreeName = copy_text(parsed.dns_tree_name);
    });
}

// `path`: a provider module's path, or a name OpenSSL looks up in its module directory.
KAVOR_NTLM_EXPORT bool LoadLegacyProvider(const char* path, void** handle, char** error) {
    return guarded(error, [&] {
        OSSL_PROVIDER* provider = OSSL_PROVIDER_load(nullptr, text_of(path).c_str());
        if (provider == nullptr) {
            throw std::runtime_error("Failed to load the legacy provider [" + text_of(path) + "]");
        }
        *handle = provider;
    });
}

KAVOR_NTLM_EXPORT bool UnloadLegacyProvider(void* handle, char** error) {
    return guarded(error, [&] {
        if (OSSL_PROVIDER_unload(static_cast<OSSL_PROVIDER*>(handle)) != 1) {
            throw std::runtime_error("Failed to unload the legacy provider");
        }
    });
}

// Each export has the type the system binds it with.
#define KAVOR_NTLM_SAME_TYPE(name) static_assert(std::is_same<decltype(&name), name##_t>::value, #name)
KAVOR_NTLM_SAME_TYPE(IsFipsEnabled);
KAVOR_NTLM_SAME_TYPE(IsNtlmV2Flags);
KAVOR_NTLM_SAME_TYPE(HasVersionInfo);
KAVOR_NTLM_SAME_TYPE(EncodeNegotiateMessage);
KAVOR_NTLM_SAME_TYPE(DecodeChallengeMessage);
KAVOR_NTLM_SAME_TYPE(EncodeAuthMessage);
KAVOR_NTLM_SAME_TYPE(EncryptedSessionKey);
KAVOR_NTLM_SAME_TYPE(SessionBaseKey);
KAVOR_NTLM_SAME_TYPE(SessionBaseKeyV2);
KAVOR_NTLM_SAME_TYPE(ComputeNtResponse);
KAVOR_NTLM_SAME_TYPE(ComputeNtResponseV2);
KAVOR_NTLM_SAME_TYPE(ComputeLmResponseV2);
KAVOR_NTLM_SAME_TYPE(GenerateRandomChallenge);
KAVOR_NTLM_SAME_TYPE(GenerateRandomKey);
KAVOR_NTLM_SAME_TYPE(GenerateNTOWFv1Key);
KAVOR_NTLM_SAME_TYPE(GenerateNTOWFv2Key);
KAVOR_NTLM_SAME_TYPE(GenerateKeyExchangeKey);
KAVOR_NTLM_SAME_TYPE(CreateSignsealKeys);
KAVOR_NTLM_SAME_TYPE(DeleteSignsealKeys);
KAVOR_NTLM_SAME_TYPE(SealMessage);
KAVOR_NTLM_SAME_TYPE(UnsealMessage);
KAVOR_NTLM_SAME_TYPE(ConvertNtlmBufferToNtlmTargetInfo);
KAVOR_NTLM_SAME_TYPE(LoadLegacyProvider);
KAVOR_NTLM_SAME_TYPE(UnloadLegacyProvider);
