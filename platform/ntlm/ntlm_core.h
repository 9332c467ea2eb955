// The NTLM version 2 client of the libPerisk.so stand-in (ntlm_exports.cpp), on OpenSSL: MD4 and
// RC4 come from the "legacy" provider, which the caller loads first (LoadLegacyProvider), MD5 and
// HMAC from the default one. Message layouts and computations follow MS-NLMP; the time of the
// NTv2 response is a parameter so that tests can use the protocol's published example values.
//
//   bytes v1 = ntlmstandin::ntowf_v1("Password");
//   bytes v2 = ntlmstandin::ntowf_v2(v1, "User", "Domain");
//
// Failures throw std::runtime_error with the text the library hands out. No state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ntlmstandin {

using bytes_t = std::vector<unsigned char>;

// Negotiate flags of MS-NLMP 2.2.2.5.
constexpr uint32_t kNegotiateUnicode = 0x00000001;
constexpr uint32_t kRequestTarget = 0x00000004;
constexpr uint32_t kNegotiateSign = 0x00000010;
constexpr uint32_t kNegotiateSeal = 0x00000020;
constexpr uint32_t kNegotiateNtlm = 0x00000200;
constexpr uint32_t kNegotiateAlwaysSign = 0x00008000;
constexpr uint32_t kNegotiateExtendedSessionSecurity = 0x00080000;
constexpr uint32_t kNegotiateTargetInfo = 0x00800000;
constexpr uint32_t kNegotiateVersion = 0x02000000;
constexpr uint32_t kNegotiate128 = 0x20000000;
constexpr uint32_t kNegotiateKeyExchange = 0x40000000;
constexpr uint32_t kNegotiate56 = 0x80000000;

struct challenge_t {
    uint32_t flags = 0;
    std::string target_name;  // UTF-8
    bytes_t server_challenge;
    bytes_t target_info;
    std::string version;  // "<major>.<minor>.<build>", "" without version
};

struct target_info_t {
    std::string nb_computer_name, nb_domain_name, dns_computer_name, dns_domain_name, dns_tree_name;
};

// UTF-8 to UTF-16LE and back (utfcpp). Input that is no Unicode text throws: a broken, cut-short
// or overlong UTF-8 sequence, an encoded surrogate or a code point above U+10FFFF ("Text is not
// valid UTF-8 (byte <offset> of <length>)"); a UTF-16 surrogate without its pair ("UTF-16 text is
// not valid: a surrogate without its pair") or an odd byte count.
bytes_t utf16le_of(const std::string& utf8);
std::string utf8_of(const unsigned char* data, size_t size);

bytes_t md4(const bytes_t& data);
bytes_t hmac_md5(const bytes_t& key, const bytes_t& data);
bytes_t rc4(const bytes_t& key, const bytes_t& data);
bytes_t random_bytes(size_t count);

bytes_t negotiate_message();
challenge_t decode_challenge(const bytes_t& message);
bytes_t auth_message(uint32_t flags, const bytes_t& lm, const bytes_t& nt, const std::string& domain,
                     const std::string& user, const std::string& workstation, const bytes_t& encrypted_key);
target_info_t decode_target_info(const bytes_t& buffer);

bytes_t ntowf_v1(const std::string& password);
bytes_t ntowf_v2(const bytes_t& ntowf_v1_key, const std::string& user, const std::string& domain);
bytes_t lm_response_v2(const bytes_t& ntowf_v2_key, const bytes_t& server_challenge,
                       const bytes_t& client_challenge);
// `filetime`: 100 ns units since 1601, as the response carries it.
bytes_t nt_response_v2(const bytes_t& ntowf_v2_key, const bytes_t& server_challenge,
                       const bytes_t& client_challenge, const bytes_t& target_info, uint64_t filetime);
uint64_t filetime_now();
bytes_t session_base_key_v2(const bytes_t& ntowf_v2_key, const bytes_t& proof);
// NTLM version 1: MD4 of the NTOWFv1 key, and DESL of MS-NLMP 6.
bytes_t session_base_key_v1(const bytes_t& ntowf_v1_key);
bytes_t nt_response_v1(const bytes_t& ntowf_v1_key, const bytes_t& server_challenge);
bytes_t encrypted_session_key(const bytes_t& key_exchange_key, const bytes_t& random_key);

// Signing and sealing with extended session security (MS-NLMP 3.4.4.2): the client seals with
// the client-to-server keys and unseals with the server-to-client ones.
struct sign_seal_keys_t;
sign_seal_keys_t* create_sign_seal_keys(uint32_t flags, const bytes_t& exported_session_key);
void delete_sign_seal_keys(sign_seal_keys_t* keys);
void seal(sign_seal_keys_t& keys, const bytes_t& message, bytes_t& sealed, bytes_t& signature);
bytes_t unseal(sign_seal_keys_t& keys, const bytes_t& sealed, const bytes_t& signature);

}  // namespace ntlmstandin
