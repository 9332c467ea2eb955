// The functions of the NTLM helper library libPerisk.so as the system binds them by name
// (ntlm_interface.h). The convention across the boundary:
// - IsFipsEnabled, IsNtlmV2Flags, HasVersionInfo answer a flag, DeleteSignsealKeys returns
//   nothing; every other function returns true on success and false on failure, and then sets
//   *error to a text;
// - bytes pass as pointer and length, texts as NUL-terminated UTF-8, keys as 16 bytes;
// - every result (bytes, text, key, the target-information texts) is allocated with malloc by
//   the library; the caller copies it and frees it with free.
// Names follow the NTLM protocol's terms (MS-NLMP): NTOWFv1/v2 keys, the LMv2 and NTv2 responses,
// the session base key, the key-exchange key.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ntlm {

// The texts of an NTLM target information buffer ("" for a pair that is absent).
struct SNtlmTargetInfo {
    char* nbComputerName;
    char* nbDomainName;
    char* dnsComputerName;
    char* dnsDomainName;
    char* dnsTreeName;
};

// A 16-byte key.
constexpr size_t kNtlmKeySize = 16;

}  // namespace ntlm

extern "C" {

using IsFipsEnabled_t = bool (*)();
using IsNtlmV2Flags_t = bool (*)(uint32_t flags);
using HasVersionInfo_t = bool (*)(uint32_t flags);
using EncodeNegotiateMessage_t = bool (*)(unsigned char** message, size_t* size, char** error);
using DecodeChallengeMessage_t = bool (*)(const unsigned char* message, size_t size, uint32_t* flags,
                                          char** targetName, unsigned char** serverChallenge,
                                          size_t* serverChallengeSize, unsigned char** targetInfo,
                                          size_t* targetInfoSize, char** version, char** error);
using EncodeAuthMessage_t = bool (*)(uint32_t flags, const unsigned char* lmResponse, size_t lmSize,
                                     const unsigned char* ntResponse, size_t ntSize, const char* domain,
                                     const char* user, const char* workstation,
                                     const unsigned char* encryptedKey, unsigned char** message, size_t* size,
                                     char** error);
using EncryptedSessionKey_t = bool (*)(const unsigned char* keyExchangeKey, const unsigned char* randomKey,
                                       unsigned char** key, char** error);
using SessionBaseKey_t = bool (*)(const unsigned char* ntowfV1, unsigned char** key, char** error);
using SessionBaseKeyV2_t = bool (*)(const unsigned char* ntowfV2, const unsigned char* proof,
                                    size_t proofSize, unsigned char** key, char** error);
using ComputeNtResponse_t = bool (*)(const unsigned char* ntowfV1, const unsigned char* serverChallenge,
                                     size_t serverChallengeSize, unsigned char** response, size_t* size,
                                     char** error);
using ComputeNtResponseV2_t = bool (*)(const unsigned char* ntowfV2, const unsigned char* serverChallenge,
                                       size_t serverChallengeSize, const unsigned char* clientChallenge,
                                       size_t clientChallengeSize, const unsigned char* targetInfo,
                                       size_t targetInfoSize, unsigned char** response, size_t* size,
                                       char** error);
using ComputeLmResponseV2_t = bool (*)(const unsigned char* ntowfV2, const unsigned char* serverChallenge,
                                       size_t serverChallengeSize, const unsigned char* clientChallenge,
                                       size_t clientChallengeSize, unsigned char** response, size_t* size,
                                       char** error);
using GenerateRandomChallenge_t = bool (*)(unsigned char** challenge, size_t* size, char** error);
using GenerateRandomKey_t = bool (*)(unsigned char** key, char** error);
using GenerateNTOWFv1Key_t = bool (*)(const char* password, unsigned char** key, char** error);
using GenerateNTOWFv2Key_t = bool (*)(const unsigned char* ntowfV1, const char* user, const char* domain,
                                      unsigned char** key, char** error);
using GenerateKeyExchangeKey_t = bool (*)(const unsigned char* sessionBaseKey, unsigned char** key,
                                          char** error);
using CreateSignsealKeys_t = bool (*)(uint32_t flags, const unsigned char* exportedSessionKey, void** keys,
                                      char** error);
using DeleteSignsealKeys_t = void (*)(void* keys);
using SealMessage_t = bool (*)(void* keys, const unsigned char* message, size_t size, unsigned char** sealed,
                               size_t* sealedSize, unsigned char** signature, size_t* signatureSize,
                               char** error);
using UnsealMessage_t = bool (*)(void* keys, const unsigned char* sealed, size_t size,
                                 const unsigned char* signature, size_t signatureSize,
                                 unsigned char** message, size_t* messageSize, char** error);
using ConvertNtlmBufferToNtlmTargetInfo_t = bool (*)(const unsigned char* buffer, size_t size,
                                                     ntlm::SNtlmTargetInfo* info, char** error);
using LoadLegacyProvider_t = bool (*)(const char* path, void** handle, char** error);
using UnloadLegacyProvider_t = bool (*)(void* handle, char** error);

}  // extern "C"
