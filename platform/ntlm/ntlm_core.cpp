#include "platform/ntlm/ntlm_core.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <stdexcept>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <utf8.h>

namespace ntlmstandin {

namespace {

const unsigned char kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};
// The version this client announces: 6.1, build 7601, NTLM revision 15.
const unsigned char kOwnVersion[8] = {6, 1, 0xB1, 0x1D, 0, 0, 0, 15};
const size_t kChallengeHeader = 48;
const size_t kAuthHeader = 72;  // through the version field; no MIC

[[noreturn]] void fail(const std::string& text) {
    unsigned long code = ERR_get_error();
    std::string reason;
    if (code != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof(buffer));
        reason = std::string(": ") + buffer;
    }
    ERR_clear_error();
    throw std::runtime_error(text + reason);
}

void put16(bytes_t& out, uint16_t v) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void put32(bytes_t& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
    }
}

uint16_t get16(const bytes_t& in, size_t at) {
    return static_cast<uint16_t>(in[at] | (in[at + 1] << 8));
}

uint32_t get32(const bytes_t& in, size_t at) {
    return static_cast<uint32_t>(in[at]) | (static_cast<uint32_t>(in[at + 1]) << 8) |
           (static_cast<uint32_t>(in[at + 2]) << 16) | (static_cast<uint32_t>(in[at + 3]) << 24);
}

// The payload a length/offset field at `at` names, checked against the message.
bytes_t field(const bytes_t& message, size_t at) {
    const uint16_t length = get16(message, at);
    const uint32_t offset = get32(message, at + 4);
    if (static_cast<uint64_t>(offset) + length > message.size()) {
        throw std::runtime_error("NTLM message field lies beyond the message");
    }
    return bytes_t(message.begin() + offset, message.begin() + offset + length);
}

bytes_t concat(const bytes_t& a, const bytes_t& b) {
    bytes_t out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

void require_size(const bytes_t& value, size_t size, const char* what) {
    if (value.size() != size) {
        throw std::runtime_error(std::string(what) + " must be " + std::to_string(size) + " bytes");
    }
}

struct cipher_ctx_deleter_t {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using cipher_ctx_t = std::unique_ptr<EVP_CIPHER_CTX, cipher_ctx_deleter_t>;

// An RC4 state keyed once and used for a stream of messages.
cipher_ctx_t rc4_state(const bytes_t& key) {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    if (cipher == nullptr) {
        fail("RC4 is not available (is the legacy provider loaded?)");
    }
    cipher_ctx_t ctx(EVP_CIPHER_CTX_new());
    const bool ok = ctx && EVP_EncryptInit_ex2(ctx.get(), cipher, nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(key.size())) == 1 &&
                    EVP_EncryptInit_ex2(ctx.get(), nullptr, key.data(), nullptr, nullptr) == 1;
    EVP_CIPHER_free(cipher);
    if (!ok) {
        fail("Failed to set up RC4");
    }
    return ctx;
}

bytes_t rc4_apply(EVP_CIPHER_CTX* ctx, const bytes_t& data) {
    bytes_t out(data.size() + 16);
    int written = 0;
    if (EVP_EncryptUpdate(ctx, out.data(), &written, data.data(), static_cast<int>(data.size())) != 1) {
        fail("RC4 failed");
    }
    out.resize(static_cast<size_t>(written));
    return out;
}

bytes_t md5(const bytes_t& data) {
    bytes_t out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &size, EVP_md5(), nullptr) != 1) {
        fail("MD5 failed");
    }
    out.resize(size);
    return out;
}

// A DES key of 8 bytes from 7, each byte carrying seven key bits and a parity bit.
bytes_t des_key_of(const unsigned char* seven) {
    bytes_t key(8);
    key[0] = seven[0];
    key[1] = static_cast<unsigned char>((seven[0] << 7) | (seven[1] >> 1));
    key[2] = static_cast<unsigned char>((seven[1] << 6) | (seven[2] >> 2));
    key[3] = static_cast<unsigned char>((seven[2] << 5) | (seven[3] >> 3));
    key[4] = static_cast<unsigned char>((seven[3] << 4) | (seven[4] >> 4));
    key[5] = static_cast<unsigned char>((seven[4] << 3) | (seven[5] >> 5));
    key[6] = static_cast<unsigned char>((seven[5] << 2) | (seven[6] >> 6));
    key[7] = static_cast<unsigned char>(seven[6] << 1);
    for (unsigned char& b : key) {
        int ones = 0;
        for (int i = 1; i < 8; ++i) {
            ones += (b >> i) & 1;
        }
        b = static_cast<unsigned char>((b & 0xFE) | (ones % 2 == 0 ? 1 : 0));
    }
    return key;
}

bytes_t des_ecb(const bytes_t& key, const bytes_t& block) {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr);
    if (cipher == nullptr) {
        fail("DES is not available (is the legacy provider loaded?)");
    }
    cipher_ctx_t ctx(EVP_CIPHER_CTX_new());
    bytes_t out(block.size() + 16);
    int written = 0;
    const bool ok =
        ctx && EVP_EncryptInit_ex2(ctx.get(), cipher, key.data(), nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
        EVP_EncryptUpdate(ctx.get(), out.data(), &written, block.data(), static_cast<int>(block.size())) == 1;
    EVP_CIPHER_free(cipher);
    if (!ok) {
        fail("DES failed");
    }
    out.resize(static_cast<size_t>(written));
    return out;
}

bytes_t magic(const char* text) {
    const std::string s(text);
    bytes_t out(s.begin(), s.end());
    out.push_back(0);
    return out;
}

}  // namespace

bytes_t utf16le_of(const std::string& utf8) {
    // utfcpp's check refuses what is no Unicode scalar value (overlong forms, surrogates, code
    // points above U+10FFFF), not only broken sequences.
    const auto bad = utf8::find_invalid(utf8.begin(), utf8.end());
    if (bad != utf8.end()) {
        throw std::runtime_error("Text is not valid UTF-8 (byte " + std::to_string(bad - utf8.begin()) +
                                 " of " + std::to_string(utf8.size()) + ")");
    }
    std::u16string units;
    utf8::utf8to16(utf8.begin(), utf8.end(), std::back_inserter(units));
    bytes_t out;
    out.reserve(2 * units.size());
    for (const char16_t unit : units) {
        put16(out, static_cast<uint16_t>(unit));
    }
    return out;
}

std::string utf8_of(const unsigned char* data, size_t size) {
    if (size % 2 != 0) {
        throw std::runtime_error("UTF-16 text has an odd length");
    }
    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    std::string out;
    try {
        utf8::utf16to8(units.begin(), units.end(), std::back_inserter(out));
    } catch (const utf8::invalid_utf16&) {
        throw std::runtime_error("UTF-16 text is not valid: a surrogate without its pair");
    }
    return out;
}

bytes_t md4(const bytes_t& data) {
    EVP_MD* md = EVP_MD_fetch(nullptr, "MD4", nullptr);
    if (md == nullptr) {
        fail("MD4 is not available (is the legacy provider loaded?)");
    }
    bytes_t out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    const int ok = EVP_Digest(data.data(), data.size(), out.data(), &size, md, nullptr);
    EVP_MD_free(md);
    if (ok != 1) {
        fail("MD4 failed");
    }
    out.resize(size);
    return out;
}

bytes_t hmac_md5(const bytes_t& key, const bytes_t& data) {
    bytes_t out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    if (HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(),
             &size) == nullptr) {
        fail("HMAC-MD5 failed");
    }
    out.resize(size);
    return out;
}

bytes_t rc4(const bytes_t& key, const bytes_t& data) {
    cipher_ctx_t ctx = rc4_state(key);
    return rc4_apply(ctx.get(), data);
}

bytes_t random_bytes(size_t count) {
    bytes_t out(count);
    if (RAND_bytes(out.data(), static_cast<int>(count)) != 1) {
        fail("Failed to generate random bytes");
    }
    return out;
}

bytes_t negotiate_message() {
    bytes_t out(kSignature, kSignature + 8);
    put32(out, 1);
    put32(out, kNegotiateUnicode | kRequestTarget | kNegotiateSign | kNegotiateSeal | kNegotiateNtlm |
                   kNegotiateAlwaysSign | kNegotiateExtendedSessionSecurity | kNegotiateVersion |
                   kNegotiate128 | kNegotiateKeyExchange | kNegotiate56);
    for (int i = 0; i < 2; ++i) {  // no domain, no workstation
        put16(out, 0);
        put16(out, 0);
        put32(out, 40);
    }
    out.insert(out.end(), kOwnVersion, kOwnVersion + 8);
    return out;
}

challenge_t decode_challenge(const bytes_t& message) {
    if (message.size() < kChallengeHeader || !std::equal(kSignature, kSignature + 8, message.begin())) {
        throw std::runtime_error("Not an NTLM message");
    }
    if (get32(message, 8) != 2) {
        throw std::runtime_error("Not an NTLM challenge message");
    }
    challenge_t challenge;
    challenge.flags = get32(message, 20);
    const bytes_t name = field(message, 12);
    challenge.target_name = (challenge.flags & kNegotiateUnicode) != 0
                                ? utf8_of(name.data(), name.size())
                                : std::string(name.begin(), name.end());
    challenge.server_challenge.assign(message.begin() + 24, message.begin() + 32);
    challenge.target_info = field(message, 40);
    if ((challenge.flags & kNegotiateVersion) != 0 && message.size() >= kChallengeHeader + 8) {
        const unsigned build = static_cast<unsigned>(get16(message, 50));
        challenge.version =
            std::to_string(message[48]) + "." + std::to_string(message[49]) + "." + std::to_string(build);
    }
    return challenge;
}

bytes_t auth_message(uint32_t flags, const bytes_t& lm, const bytes_t& nt, const std::string& domain,
                     const std::string& user, const std::string& workstation, const bytes_t& encrypted_key) {
    const bool unicode = (flags & kNegotiateUnicode) != 0;
    const auto text = [unicode](const std::string& s) {
        return unicode ? utf16le_of(s) : bytes_t(s.begin(), s.end());
    };
    const bytes_t key = (flags & kNegotiateKeyExchange) != 0 ? encrypted_key : bytes_t();
    // Payload order: domain, user, workstation, LM, NT, key; the fields' order in the header
    // is LM, NT, domain, user, workstation, key.
    const bytes_t parts[6] = {text(domain), text(user), text(workstation), lm, nt, key};
    size_t offsets[6];
    size_t next = kAuthHeader;
    for (int i = 0; i < 6; ++i) {
        if (parts[i].size() > 0xFFFF) {
            throw std::runtime_error("NTLM message field is too long");
        }
        offsets[i] = next;
        next += parts[i].size();
    }
    bytes_t out(kSignature, kSignature + 8);
    put32(out, 3);
    for (int i : {3, 4, 0, 1, 2, 5}) {
        put16(out, static_cast<uint16_t>(parts[i].size()));
        put16(out, static_cast<uint16_t>(parts[i].size()));
        put32(out, static_cast<uint32_t>(offsets[i]));
    }
    put32(out, flags);
    out.insert(out.end(), kOwnVersion, kOwnVersion + 8);
    for (const bytes_t& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

target_info_t decode_target_info(const bytes_t& buffer) {
    target_info_t info;
    size_t at = 0;
    while (at + 4 <= buffer.size()) {
        const uint16_t id = get16(buffer, at);
        const uint16_t length = get16(buffer, at + 2);
        at += 4;
        if (id == 0) {
            return info;
        }
        if (at + length > buffer.size()) {
            break;
        }
        const std::string value = utf8_of(buffer.data() + at, length);
        switch (id) {
            case 1:
                info.nb_computer_name = value;
                break;
            case 2:
                info.nb_domain_name = value;
                break;
            case 3:
                info.dns_computer_name = value;
                break;
            case 4:
                info.dns_domain_name = value;
                break;
            case 5:
                info.dns_tree_name = value;
                break;
            default:
                break;
        }
        at += length;
    }
    throw std::runtime_error("NTLM target information is truncated");
}

bytes_t ntowf_v1(const std::string& password) {
    return md4(utf16le_of(password));
}

bytes_t ntowf_v2(const bytes_t& ntowf_v1_key, const std::string& user, const std::string& domain) {
    require_size(ntowf_v1_key, 16, "NTOWFv1 key");
    std::string upper = user;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return hmac_md5(ntowf_v1_key, utf16le_of(upper + domain));
}

bytes_t lm_response_v2(const bytes_t& ntowf_v2_key, const bytes_t& server_challenge,
                       const bytes_t& client_challenge) {
    require_size(server_challenge, 8, "Server challenge");
    require_size(client_challenge, 8, "Client challenge");
    return concat(hmac_md5(ntowf_v2_key, concat(server_challenge, client_challenge)), client_challenge);
}

bytes_t nt_response_v2(const bytes_t& ntowf_v2_key, const bytes_t& server_challenge,
                       const bytes_t& client_challenge, const bytes_t& target_info, uint64_t filetime) {
    require_size(server_challenge, 8, "Server challenge");
    require_size(client_challenge, 8, "Client challenge");
    bytes_t temp = {1, 1, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        temp.push_back(static_cast<unsigned char>((filetime >> (8 * i)) & 0xFF));
    }
    temp.insert(temp.end(), client_challenge.begin(), client_challenge.end());
    put32(temp, 0);
    temp.insert(temp.end(), target_info.begin(), target_info.end());
    put32(temp, 0);
    return concat(hmac_md5(ntowf_v2_key, concat(server_challenge, temp)), temp);
}

uint64_t filetime_now() {
    // 100 ns units between 1601-01-01 and 1970-01-01.
    const uint64_t kEpochDifference = 116444736000000000ull;
    const auto since_1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return kEpochDifference + static_cast<uint64_t>(since_1970.count() / 100);
}

bytes_t session_base_key_v2(const bytes_t& ntowf_v2_key, const bytes_t& proof) {
    return hmac_md5(ntowf_v2_key, proof);
}

bytes_t session_base_key_v1(const bytes_t& ntowf_v1_key) {
    require_size(ntowf_v1_key, 16, "NTOWFv1 key");
    return md4(ntowf_v1_key);
}

bytes_t nt_response_v1(const bytes_t& ntowf_v1_key, const bytes_t& server_challenge) {
    require_size(ntowf_v1_key, 16, "NTOWFv1 key");
    require_size(server_challenge, 8, "Server challenge");
    unsigned char padded[21] = {0};
    std::copy(ntowf_v1_key.begin(), ntowf_v1_key.end(), padded);
    bytes_t out;
    for (int i = 0; i < 3; ++i) {
        const bytes_t part = des_ecb(des_key_of(padded + 7 * i), server_challenge);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

bytes_t encrypted_session_key(const bytes_t& key_exchange_key, const bytes_t& random_key) {
    require_size(key_exchange_key, 16, "Key-exchange key");
    require_size(random_key, 16, "Random session key");
    return rc4(key_exchange_key, random_key);
}

struct sign_seal_keys_t {
    uint32_t flags = 0;
    bytes_t client_sign;
    bytes_t server_sign;
    cipher_ctx_t client_seal;
    cipher_ctx_t server_seal;
    uint32_t send_sequence = 0;
    uint32_t receive_sequence = 0;
};

sign_seal_keys_t* create_sign_seal_keys(uint32_t flags, const bytes_t& exported_session_key) {
    require_size(exported_session_key, 16, "Exported session key");
    if ((flags & kNegotiateExtendedSessionSecurity) == 0) {
        throw std::runtime_error("Signing and sealing need extended session security");
    }
    auto keys = std::make_unique<sign_seal_keys_t>();
    keys->flags = flags;
    keys->client_sign = md5(
        concat(exported_session_key, magic("session key to client-to-server signing key magic constant")));
    keys->server_sign = md5(
        concat(exported_session_key, magic("session key to server-to-client signing key magic constant")));
    // The seal key is cut to 7 or 5 bytes without NEGOTIATE_128 (MS-NLMP 3.4.5.3).
    bytes_t base = exported_session_key;
    if ((flags & kNegotiate128) == 0) {
        base.resize((flags & kNegotiate56) != 0 ? 7 : 5);
    }
    keys->client_seal =
        rc4_state(md5(concat(base, magic("session key to client-to-server sealing key magic constant"))));
    keys->server_seal =
        rc4_state(md5(concat(base, magic("session key to server-to-client sealing key magic constant"))));
    return keys.release();
}

void delete_sign_seal_keys(sign_seal_keys_t* keys) {
    delete keys;
}

namespace {

bytes_t signature_of(const sign_seal_keys_t& keys, const bytes_t& sign_key, EVP_CIPHER_CTX* seal,
                     uint32_t sequence, const bytes_t& message) {
    bytes_t seq;
    put32(seq, sequence);
    bytes_t checksum = hmac_md5(sign_key, concat(seq, message));
    checksum.resize(8);
    if ((keys.flags & kNegotiateKeyExchange) != 0) {
        checksum = rc4_apply(seal, checksum);
    }
    bytes_t out;
    put32(out, 1);
    out.insert(out.end(), checksum.begin(), checksum.end());
    out.insert(out.end(), seq.begin(), seq.end());
    return out;
}

}  // namespace

void seal(sign_seal_keys_t& keys, const bytes_t& message, bytes_t& sealed, bytes_t& signature) {
    sealed = rc4_apply(keys.client_seal.get(), message);
    signature = signature_of(keys, keys.client_sign, keys.client_seal.get(), keys.send_sequence++, message);
}

bytes_t unseal(sign_seal_keys_t& keys, const bytes_t& sealed, const bytes_t& signature) {
    const bytes_t message = rc4_apply(keys.server_seal.get(), sealed);
    const bytes_t expected =
        signature_of(keys, keys.server_sign, keys.server_seal.get(), keys.receive_sequence++, message);
    if (expected != signature) {
        throw std::runtime_error("Message signature does not match");
    }
    return message;
}

}  // namespace ntlmstandin
