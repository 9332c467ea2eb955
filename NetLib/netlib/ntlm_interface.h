// netlib::CNtlmInterface: the NTLM helper library libPerisk.so bound at run time, with its
// functions (ntlm_library_api.h) as typed calls that copy and free what the library allocates:
//
//   netlib::CNtlmInterface ntlm(program_directory);    // by name, else <directory>/libPerisk.so
//   std::vector<unsigned char> negotiate = ntlm.EncodeNegotiateMessage();
//
// A library function that reports failure becomes exc::runtime_exc_t with the library's error
// text. Log lines go to the section "cryptlib". An object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "NetLib/netlib/ntlm_library_api.h"

namespace netlib {

class CNtlmInterface {
public:
    using bytes_t = std::vector<unsigned char>;

    static constexpr const char* kLibraryName = "libPerisk.so";

    struct SChallengeMessage {
        uint32_t flags = 0;
        std::string targetName;
        bytes_t serverChallenge;
        bytes_t targetInfo;
        std::string version;
    };

    // Opens kLibraryName (lazy binding), else, when `directory` is not empty, the library in that
    // directory; binds its 24 functions and logs whether FIPS mode is on. Failures: "Failed to
    // load [libPerisk.so] library" added when there is no directory, the loader's failure for
    // the directory's library, "Failed to load function [<name>] in the NTLM library." for a
    // missing function; nothing stays loaded after a failure.
    explicit CNtlmInterface(const std::string& directory);
    // Closes the library; a failure is only logged ("~CNtlmInterface failed.").
    ~CNtlmInterface();
    CNtlmInterface(const CNtlmInterface&) = delete;
    CNtlmInterface& operator=(const CNtlmInterface&) = delete;

    bool IsFipsEnabled() const;
    bool IsNtlmV2Flags(uint32_t flags) const;
    bool HasVersionInfo(uint32_t flags) const;
    bytes_t EncodeNegotiateMessage() const;
    SChallengeMessage DecodeChallengeMessage(const bytes_t& message) const;
    bytes_t EncodeAuthMessage(uint32_t flags, const bytes_t& lmResponse, const bytes_t& ntResponse,
                              const std::string& domain, const std::string& user,
                              const std::string& workstation, const bytes_t& encryptedKey) const;
    // Keys are 16 bytes; a key argument of another size throws before the library is called.
    bytes_t EncryptedSessionKey(const bytes_t& keyExchangeKey, const bytes_t& randomKey) const;
    bytes_t SessionBaseKeyV2(const bytes_t& ntowfV2, const bytes_t& proof) const;
    bytes_t ComputeNtResponseV2(const bytes_t& ntowfV2, const bytes_t& serverChallenge,
                                const bytes_t& clientChallenge, const bytes_t& targetInfo) const;
    bytes_t ComputeLmResponseV2(const bytes_t& ntowfV2, const bytes_t& serverChallenge,
                                const bytes_t& clientChallenge) const;
    bytes_t GenerateRandomChallenge() const;
    bytes_t GenerateRandomKey() const;
    bytes_t GenerateNTOWFv1Key(const std::string& password) const;
    bytes_t GenerateNTOWFv2Key(const bytes_t& ntowfV1, const std::string& user,
                               const std::string& domain) const;
    // The provider handle; UnloadLegacyProvider releases it.
    void* LoadLegacyProvider(const std::string& path) const;
    void UnloadLegacyProvider(void* handle) const;

private:
    struct functions_t {
        IsFipsEnabled_t IsFipsEnabled = nullptr;
        IsNtlmV2Flags_t IsNtlmV2Flags = nullptr;
        HasVersionInfo_t HasVersionInfo = nullptr;
        EncodeNegotiateMessage_t EncodeNegotiateMessage = nullptr;
        DecodeChallengeMessage_t DecodeChallengeMessage = nullptr;
        EncodeAuthMessage_t EncodeAuthMessage = nullptr;
        EncryptedSessionKey_t EncryptedSessionKey = nullptr;
        SessionBaseKey_t SessionBaseKey = nullptr;
        SessionBaseKeyV2_t SessionBaseKeyV2 = nullptr;
        ComputeNtResponse_t ComputeNtResponse = nullptr;
        ComputeNtResponseV2_t ComputeNtResponseV2 = nullptr;
        ComputeLmResponseV2_t ComputeLmResponseV2 = nullptr;
        GenerateRandomChallenge_t GenerateRandomChallenge = nullptr;
        GenerateRandomKey_t GenerateRandomKey = nullptr;
        GenerateNTOWFv1Key_t GenerateNTOWFv1Key = nullptr;
        GenerateNTOWFv2Key_t GenerateNTOWFv2Key = nullptr;
        GenerateKeyExchangeKey_t GenerateKeyExchangeKey = nullptr;
        CreateSignsealKeys_t CreateSignsealKeys = nullptr;
        DeleteSignsealKeys_t DeleteSignsealKeys = nullptr;
        SealMessage_t SealMessage = nullptr;
        UnsealMessage_t UnsealMessage = nullptr;
        ConvertNtlmBufferToNtlmTargetInfo_t ConvertNtlmBufferToNtlmTargetInfo = nullptr;
        LoadLegacyProvider_t LoadLegacyProvider = nullptr;
        UnloadLegacyProvider_t UnloadLegacyProvider = nullptr;
    };

    void BindFunctions();

    void* library_ = nullptr;
    functions_t fn_;
};

}  // namespace netlib
