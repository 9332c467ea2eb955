#include "NetLib/netlib/ntlm_interface.h"

#include <dlfcn.h>

#include <cstdlib>
#include <type_traits>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/fs_path_text.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/text/secure_zero.h"
#include "CommonLib/threads/library_functions.h"
#include "NetLib/netlib/identity_sections.h"

namespace netlib {

namespace {

// Frees the library's error text and throws it.
[[noreturn]] void ThrowLibraryError(char* error) {
    const std::string text =
        error != nullptr ? std::string(error) : std::string("Unknown NTLM library error");
    std::free(error);
    throw exc::runtime_exc_t(text);
}

// Called once the library function has returned, so that `error` holds what it set.
void Check(bool ok, char* error) {
    if (!ok) {
        ThrowLibraryError(error);
    }
}

// Copies and frees a result of the library; key material is wiped before it is freed.
CNtlmInterface::bytes_t Take(unsigned char* data, size_t size) {
    CNtlmInterface::bytes_t out(data, data + size);
    util::secure_zero(data, size);
    std::free(data);
    return out;
}

CNtlmInterface::bytes_t TakeKey(unsigned char* key) {
    return Take(key, ntlm::kNtlmKeySize);
}

std::string TakeText(char* text) {
    std::string out = text != nullptr ? std::string(text) : std::string();
    std::free(text);
    return out;
}

void RequireKey(const CNtlmInterface::bytes_t& key, const char* what) {
    if (key.size() != ntlm::kNtlmKeySize) {
        throw exc::runtime_exc_t("%1 must be 16 bytes", what);
    }
}

}  // namespace

CNtlmInterface::CNtlmInterface(const std::string& directory) {
    logging::log_section_t& log = cryptlib_section();
    logging::trace_t trace(log, "Loading NTLM library");
    try {
        library_ = lin::OpenLibrary(kLibraryName, RTLD_LAZY);
        log.message("Library [%1] loaded.", kLibraryName);
    } catch (const std::exception& e) {
        if (directory.empty()) {
            exc::rethrow_with_trace("Failed to load [{}] library", kLibraryName, e);
        }
        const std::string path = util::fs_combine_path(directory, kLibraryName);
        log.message("Failed to load [%1]. Failovering to absolute path [%2]", kLibraryName, path);
        library_ = lin::OpenLibrary(path, RTLD_LAZY);
        log.message("Library [%1] loaded.", path);
    }
    try {
        BindFunctions();
        log.message("Is FIPS mode enabled in PeriskLib? [%1].", fn_.IsFipsEnabled() ? "true" : "false");
    } catch (...) {
        try {
            lin::UnloadLibrary(library_);
        } catch (const std::exception& e) {
            log.error_with_exception("~CNtlmInterface failed.", e);
        }
        throw;
    }
    trace.ok();
}

void CNtlmInterface::BindFunctions() {
    logging::trace_t trace(cryptlib_section(), "Loading symbols");
    const auto bind = [this](auto& slot, const char* name) {
        try {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
                lin::GetLibrarySymbol(library_, name));
        } catch (const std::exception& e) {
            exc::rethrow_with_trace("Failed to load function [%1] in the NTLM library.", name, e);
        }
    };
    bind(fn_.IsFipsEnabled, "IsFipsEnabled");
    bind(fn_.IsNtlmV2Flags, "IsNtlmV2Flags");
    bind(fn_.HasVersionInfo, "HasVersionInfo");
    bind(fn_.EncodeNegotiateMessage, "EncodeNegotiateMessage");
    bind(fn_.DecodeChallengeMessage, "DecodeChallengeMessage");
    bind(fn_.EncodeAuthMessage, "EncodeAuthMessage");
    bind(fn_.EncryptedSessionKey, "EncryptedSessionKey");
    bind(fn_.SessionBaseKey, "SessionBaseKey");
    bind(fn_.SessionBaseKeyV2, "SessionBaseKeyV2");
    bind(fn_.ComputeNtResponse, "ComputeNtResponse");
    bind(fn_.ComputeNtResponseV2, "ComputeNtResponseV2");
    bind(fn_.ComputeLmResponseV2, "ComputeLmResponseV2");
    bind(fn_.GenerateRandomChallenge, "GenerateRandomChallenge");
    bind(fn_.GenerateRandomKey, "GenerateRandomKey");
    bind(fn_.GenerateNTOWFv1Key, "GenerateNTOWFv1Key");
    bind(fn_.GenerateNTOWFv2Key, "GenerateNTOWFv2Key");
    bind(fn_.GenerateKeyExchangeKey, "GenerateKeyExchangeKey");
    bind(fn_.CreateSignsealKeys, "CreateSignsealKeys");
    bind(fn_.DeleteSignsealKeys, "DeleteSignsealKeys");
    bind(fn_.SealMessage, "SealMessage");
    bind(fn_.UnsealMessage, "UnsealMessage");
    bind(fn_.ConvertNtlmBufferToNtlmTargetInfo, "ConvertNtlmBufferToNtlmTargetInfo");
    bind(fn_.LoadLegacyProvider, "LoadLegacyProvider");
    bind(fn_.UnloadLegacyProvider, "UnloadLegacyProvider");
    trace.ok();
}

CNtlmInterface::~CNtlmInterface() {
    logging::trace_t trace(cryptlib_section(), "Unloading NTLM library");
    try {
        lin::UnloadLibrary(library_);
        trace.ok();
    } catch (const std::exception& e) {
        cryptlib_section().error_with_exception("~CNtlmInterface failed.", e);
    }
}

bool CNtlmInterface::IsFipsEnabled() const {
    return fn_.IsFipsEnabled();
}

bool CNtlmInterface::IsNtlmV2Flags(uint32_t flags) const {
    return fn_.IsNtlmV2Flags(flags);
}

bool CNtlmInterface::HasVersionInfo(uint32_t flags) const {
    return fn_.HasVersionInfo(flags);
}

CNtlmInterface::bytes_t CNtlmInterface::EncodeNegotiateMessage() const {
    unsigned char* message = nullptr;
    size_t size = 0;
    char* error = nullptr;
    const bool ok = fn_.EncodeNegotiateMessage(&message, &size, &error);
    Check(ok, error);
    return Take(message, size);
}

CNtlmInterface::SChallengeMessage CNtlmInterface::DecodeChallengeMessage(const bytes_t& message) const {
    SChallengeMessage decoded;
    char* targetName = nullptr;
    unsigned char* serverChallenge = nullptr;
    size_t serverChallengeSize = 0;
    unsigned char* targetInfo = nullptr;
    size_t targetInfoSize = 0;
    char* version = nullptr;
    char* error = nullptr;
    const bool ok = fn_.DecodeChallengeMessage(message.data(), message.size(), &decoded.flags, &targetName,
                                               &serverChallenge, &serverChallengeSize, &targetInfo,
                                               &targetInfoSize, &version, &error);
    Check(ok, error);
    decoded.targetName = TakeText(targetName);
    decoded.serverChallenge = Take(serverChallenge, serverChallengeSize);
    decoded.targetInfo = Take(targetInfo, targetInfoSize);
    decoded.version = TakeText(version);
    return decoded;
}

CNtlmInterface::bytes_t CNtlmInterface::EncodeAuthMessage(uint32_t flags, const bytes_t& lmResponse,
                                                          const bytes_t& ntResponse,
                                                          const std::string& domain, const std::string& user,
                                                          const std::string& workstation,
                                                          const bytes_t& encryptedKey) const {
    RequireKey(encryptedKey, "Encrypted session key");
    unsigned char* message = nullptr;
    size_t size = 0;
    char* error = nullptr;
    const bool ok = fn_.EncodeAuthMessage(flags, lmResponse.data(), lmResponse.size(), ntResponse.data(),
                                          ntResponse.size(), domain.c_str(), user.c_str(),
                                          workstation.c_str(), encryptedKey.data(), &message, &size, &error);
    Check(ok, error);
    return Take(message, size);
}

CNtlmInterface::bytes_t CNtlmInterface::EncryptedSessionKey(const bytes_t& keyExchangeKey,
                                                            const bytes_t& randomKey) const {
    RequireKey(keyExchangeKey, "Key-exchange key");
    RequireKey(randomKey, "Random key");
    unsigned char* key = nullptr;
    char* error = nullptr;
    const bool ok = fn_.EncryptedSessionKey(keyExchangeKey.data(), randomKey.data(), &key, &error);
    Check(ok, error);
    return TakeKey(key);
}

CNtlmInterface::bytes_t CNtlmInterface::SessionBaseKeyV2(const bytes_t& ntowfV2, const bytes_t& proof) const {
    RequireKey(ntowfV2, "NTOWFv2 key");
    unsigned char* key = nullptr;
    char* error = nullptr;
    const bool ok = fn_.SessionBaseKeyV2(ntowfV2.data(), proof.data(), proof.size(), &key, &error);
    Check(ok, error);
    return TakeKey(key);
}

CNtlmInterface::bytes_t CNtlmInterface::ComputeNtResponseV2(const bytes_t& ntowfV2,
                                                            const bytes_t& serverChallenge,
                                                            const bytes_t& clientChallenge,
                                                            const bytes_t& targetInfo) const {
    RequireKey(ntowfV2, "NTOWFv2 key");
    unsigned char* response = nullptr;
    size_t size = 0;
    char* error = nullptr;
    const bool ok = fn_.ComputeNtResponseV2(ntowfV2.data(), serverChallenge.data(), serverChallenge.size(),
                                            clientChallenge.data(), clientChallenge.size(), targetInfo.data(),
                                            targetInfo.size(), &response, &size, &error);
    Check(ok, error);
    return Take(response, size);
}

CNtlmInterface::bytes_t CNtlmInterface::ComputeLmResponseV2(const bytes_t& ntowfV2,
                                                            const bytes_t& serverChallenge,
                                                            const bytes_t& clientChallenge) const {
    RequireKey(ntowfV2, "NTOWFv2 key");
    unsigned char* response = nullptr;
    size_t size = 0;
    char* error = nullptr;
    const bool ok =
        fn_.ComputeLmResponseV2(ntowfV2.data(), serverChallenge.data(), serverChallenge.size(),
                                clientChallenge.data(), clientChallenge.size(), &response, &size, &error);
    Check(ok, error);
    return Take(response, size);
}

CNtlmInterface::bytes_t CNtlmInterface::GenerateRandomChallenge() const {
    unsigned char* challenge = nullptr;
    size_t size = 0;
    char* error = nullptr;
    const bool ok = fn_.GenerateRandomChallenge(&challenge, &size, &error);
    Check(ok, error);
    return Take(challenge, size);
}

CNtlmInterface::bytes_t CNtlmInterface::GenerateRandomKey() const {
    unsigned char* key = nullptr;
    char* error = nullptr;
    const bool ok = fn_.GenerateRandomKey(&key, &error);
    Check(ok, error);
    return TakeKey(key);
}

CNtlmInterface::bytes_t CNtlmInterface::GenerateNTOWFv1Key(const std::string& password) const {
    unsigned char* key = nullptr;
    char* error = nullptr;
    const bool ok = fn_.GenerateNTOWFv1Key(password.c_str(), &key, &error);
    Check(ok, error);
    return TakeKey(key);
}

CNtlmInterface::bytes_t CNtlmInterface::GenerateNTOWFv2Key(const bytes_t& ntowfV1, const std::string& user,
                                                           const std::string& domain) const {
    RequireKey(ntowfV1, "NTOWFv1 key");
    unsigned char* key = nullptr;
    char* error = nullptr;
    const bool ok = fn_.GenerateNTOWFv2Key(ntowfV1.data(), user.c_str(), domain.c_str(), &key, &error);
    Check(ok, error);
    return TakeKey(key);
}

void* CNtlmInterface::LoadLegacyProvider(const std::string& path) const {
    void* handle = nullptr;
    char* error = nullptr;
    const bool ok = fn_.LoadLegacyProvider(path.c_str(), &handle, &error);
    Check(ok, error);
    return handle;
}

void CNtlmInterface::UnloadLegacyProvider(void* handle) const {
    char* error = nullptr;
    const bool ok = fn_.UnloadLegacyProvider(handle, &error);
    Check(ok, error);
}

}  // namespace netlib
