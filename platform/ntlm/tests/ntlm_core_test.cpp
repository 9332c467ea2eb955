#include "platform/ntlm/ntlm_core.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <openssl/provider.h>

namespace {

using ntlmstandin::bytes_t;

bytes_t hex_bytes(const std::string& hex) {
    bytes_t out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        if (hex[i] == ' ') {
            --i;
            continue;
        }
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// MD4 and RC4 live in the legacy provider; loading it switches off the automatic default one.
class NtlmCore : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        default_provider_ = OSSL_PROVIDER_load(nullptr, "default");
        legacy_provider_ = OSSL_PROVIDER_load(nullptr, "legacy");
        ASSERT_NE(default_provider_, nullptr);
        ASSERT_NE(legacy_provider_, nullptr);
    }
    static void TearDownTestSuite() {
        OSSL_PROVIDER_unload(legacy_provider_);
        OSSL_PROVIDER_unload(default_provider_);
    }

    static OSSL_PROVIDER* default_provider_;
    static OSSL_PROVIDER* legacy_provider_;
};

OSSL_PROVIDER* NtlmCore::default_provider_ = nullptr;
OSSL_PROVIDER* NtlmCore::legacy_provider_ = nullptr;

// MS-NLMP 4.2.1 and 4.2.4: user "User", domain "Domain", password "Password", server challenge
// 0123456789abcdef, client challenge aa.., time 0, random session key 55.., and the target
// information of the example challenge (NetBIOS domain "Domain", computer "Server").
TEST_F(NtlmCore, ComputesThePublishedNtlmV2ExampleValues) {
    const bytes_t server_challenge = hex_bytes("0123456789abcdef");
    const bytes_t client_challenge(8, 0xaa);
    const bytes_t target_info = hex_bytes(
        "02000c0044006f006d00610069006e00"
        "01000c005300650072007600650072000000"
        "0000");
    const bytes_t v1 = ntlmstandin::ntowf_v1("Password");
    EXPECT_EQ(v1, hex_bytes("a4f49c406510bdcab6824ee7c30fd852"));
    const bytes_t v2 = ntlmstandin::ntowf_v2(v1, "User", "Domain");
    EXPECT_EQ(v2, hex_bytes("0c868a403bfd7a93a3001ef22ef02e3f"));
    EXPECT_EQ(ntlmstandin::lm_response_v2(v2, server_challenge, client_challenge),
              hex_bytes("86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa"));
    const bytes_t nt = ntlmstandin::nt_response_v2(v2, server_challenge, client_challenge, target_info, 0);
    const bytes_t proof(nt.begin(), nt.begin() + 16);
    EXPECT_EQ(proof, hex_bytes("68cd0ab851e51c96aabc927bebef6a1c"));
    const bytes_t base = ntlmstandin::session_base_key_v2(v2, proof);
    EXPECT_EQ(base, hex_bytes("8de40ccadbc14a82f15cb0ad0de95ca3"));
    EXPECT_EQ(ntlmstandin::encrypted_session_key(base, bytes_t(16, 0x55)),
              hex_bytes("c5dad2544fc9799094ce1ce90bc9d03e"));
}

// MS-NLMP 4.2.2: the NTLM version 1 response and session base key of the same example.
TEST_F(NtlmCore, ComputesThePublishedNtlmV1ExampleValues) {
    const bytes_t v1 = ntlmstandin::ntowf_v1("Password");
    EXPECT_EQ(ntlmstandin::nt_response_v1(v1, hex_bytes("0123456789abcdef")),
              hex_bytes("67c43011f30298a2ad35ece64f16331c44bdbed927841f94"));
    EXPECT_EQ(ntlmstandin::session_base_key_v1(v1), hex_bytes("d87262b0cde4b1cb7499becccdf10784"));
}

TEST_F(NtlmCore, AuthMessageFieldsPointAtTheirPayloads) {
    const uint32_t flags = ntlmstandin::kNegotiateUnicode | ntlmstandin::kNegotiateKeyExchange;
    const bytes_t message =
        ntlmstandin::auth_message(flags, bytes_t(24, 1), bytes_t(40, 2), "Dom", "Üser", "WS", bytes_t(16, 3));
    const auto field = [&](size_t at) {
        const size_t length = message[at] | (message[at + 1] << 8);
        const size_t offset = message[at + 4] | (message[at + 5] << 8);
        return bytes_t(message.begin() + offset, message.begin() + offset + length);
    };
    EXPECT_EQ(field(12), bytes_t(24, 1));
    EXPECT_EQ(field(20), bytes_t(40, 2));
    EXPECT_EQ(field(28), ntlmstandin::utf16le_of("Dom"));
    EXPECT_EQ(ntlmstandin::utf8_of(field(36).data(), field(36).size()), "Üser");
    EXPECT_EQ(field(52), bytes_t(16, 3));
}

TEST_F(NtlmCore, MalformedChallengesAndTextsFail) {
    bytes_t challenge = ntlmstandin::negotiate_message();
    EXPECT_THROW(ntlmstandin::decode_challenge(challenge), std::runtime_error);  // type 1
    challenge.resize(48, 0);
    challenge[8] = 2;
    challenge[40] = 0xFF;  // target information beyond the message
    challenge[44] = 48;
    EXPECT_THROW(ntlmstandin::decode_challenge(challenge), std::runtime_error);
    EXPECT_THROW(ntlmstandin::utf16le_of("\xC3"), std::runtime_error);
    EXPECT_THROW(ntlmstandin::decode_target_info(bytes_t{2, 0, 10, 0, 'x', 0}), std::runtime_error);
}

// What is no Unicode text is refused in both directions instead of being carried on as bytes
// that no peer could read back: lone surrogates, overlong forms, code points above U+10FFFF.
TEST_F(NtlmCore, TextsThatAreNoUnicodeAreRefused) {
    const struct {
        const char* name;
        std::string utf8;
        const char* error;
    } utf8_cases[] = {
        {"overlong zero", std::string("A\xC0\x80", 3), "Text is not valid UTF-8 (byte 1 of 3)"},
        {"overlong slash", "\xE0\x80\xAF", "Text is not valid UTF-8 (byte 0 of 3)"},
        {"high surrogate", "x\xED\xA0\x80", "Text is not valid UTF-8 (byte 1 of 4)"},
        {"low surrogate", "\xED\xBF\xBF", "Text is not valid UTF-8 (byte 0 of 3)"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "Text is not valid UTF-8 (byte 0 of 4)"},
        {"cut short", "ab\xC3", "Text is not valid UTF-8 (byte 2 of 3)"},
    };
    for (const auto& c : utf8_cases) {
        SCOPED_TRACE(c.name);
        try {
            ntlmstandin::utf16le_of(c.utf8);
            ADD_FAILURE() << "converted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
    const struct {
        const char* name;
        bytes_t utf16;
    } utf16_cases[] = {
        {"high surrogate at the end", {0x41, 0x00, 0x00, 0xD8}},
        {"high surrogate before a letter", {0x00, 0xD8, 0x41, 0x00}},
        {"low surrogate alone", {0x00, 0xDC}},
    };
    for (const auto& c : utf16_cases) {
        SCOPED_TRACE(c.name);
        try {
            ntlmstandin::utf8_of(c.utf16.data(), c.utf16.size());
            ADD_FAILURE() << "converted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "UTF-16 text is not valid: a surrogate without its pair");
        }
    }
    // A CHALLENGE whose Unicode TargetName is "A" and a lone high surrogate.
    bytes_t challenge = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0, 2,    0,    0,    0,
                         4,   0,   4,   0,   48,  0,   0,   0, 0x01, 0x00, 0x00, 0x00};
    challenge.resize(48, 0);
    challenge[44] = 52;  // empty target information after the name
    challenge.insert(challenge.end(), {0x41, 0x00, 0x00, 0xD8});
    try {
        ntlmstandin::decode_challenge(challenge);
        ADD_FAILURE() << "decoded";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "UTF-16 text is not valid: a surrogate without its pair");
    }
    // Supplementary characters still go both ways.
    const std::string clef = "\xF0\x9D\x84\x9E";
    const bytes_t units = ntlmstandin::utf16le_of(clef);
    EXPECT_EQ(units, (bytes_t{0x34, 0xD8, 0x1E, 0xDD}));
    EXPECT_EQ(ntlmstandin::utf8_of(units.data(), units.size()), clef);
}

TEST_F(NtlmCore, SealedMessagesUnsealWithThePeersKeys) {
    const uint32_t flags = ntlmstandin::kNegotiateExtendedSessionSecurity | ntlmstandin::kNegotiate128 |
                           ntlmstandin::kNegotiateKeyExchange;
    const bytes_t session_key(16, 0x55);
    ntlmstandin::sign_seal_keys_t* client = ntlmstandin::create_sign_seal_keys(flags, session_key);
    bytes_t sealed;
    bytes_t signature;
    ntlmstandin::seal(*client, {'h', 'i'}, sealed, signature);
    EXPECT_EQ(signature.size(), 16u);
    EXPECT_NE(sealed, (bytes_t{'h', 'i'}));
    // A client unseals with the server-to-client keys, so its own output does not verify.
    EXPECT_THROW(ntlmstandin::unseal(*client, sealed, signature), std::runtime_error);
    ntlmstandin::delete_sign_seal_keys(client);
}

}  // namespace
