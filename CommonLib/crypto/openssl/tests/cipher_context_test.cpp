#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/cipher_context.h"
#include "CommonLib/crypto/openssl/evp_cipher.h"
#include "CommonLib/crypto/openssl/openssl_exc.h"
#include "CommonLib/crypto/openssl/tests/key_test_support.h"
#include "CommonLib/crypto/openssl/tests/run_program.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/errors/runtime_exc_with_stack.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using crypto::ICipherContext;
using crypto::IStreamCipherContext;
using test_support::AesKeySet;
using test_support::CountingBytes;
using test_support::LowerHex;
using test_support::SharedSecureOf;
using test_support::TextOf;
using test_support::what_of;

const std::string kCipherKey = CountingBytes(32, 0x10);
const std::string kCipherIv = CountingBytes(16, 0xc0);

boost::shared_ptr<cnt::array_t<char>> PlainOf(const std::string& bytes) {
    return boost::make_shared<cnt::array_t<char>>(bytes.begin(), bytes.end());
}

// What `openssl enc` makes of the bytes with the key and IV given in hex (no salt, no header).
std::string OpensslEnc(const std::string& plain, bool padding, bool decrypt = false) {
    test_support::temp_folder_t folder("kavor enc");
    const std::string in = folder.path() + "/in";
    const std::string out = folder.path() + "/out";
    test_support::write_file(in, plain);
    std::vector<std::string> args{
        "enc", "-aes-256-cbc", "-K", LowerHex(kCipherKey), "-iv", LowerHex(kCipherIv), "-in",
        in,    "-out",         out};
    if (!padding) {
        args.push_back("-nopad");
    }
    if (decrypt) {
        args.push_back("-d");
    }
    const auto run = test_support::RunProgram("/usr/bin/openssl", args);
    EXPECT_EQ(run.exit_code, 0) << run.error;
    return test_support::read_file(out);
}

class CipherContext : public ::testing::Test {
protected:
    boost::shared_ptr<ICipherContext> Context(bool padding) {
        return crypto::CreateCipherContext(AesKeySet(kCipherKey, kCipherIv), padding);
    }
};

TEST_F(CipherContext, PaddedBlocksAreWhatOpensslEncMakes) {
    const auto cipher = Context(true);
    for (size_t size : {0u, 1u, 15u, 16u, 17u, 100u, 4096u}) {
        SCOPED_TRACE(size);
        const std::string plain = CountingBytes(size, 3);
        const auto encrypted = cipher->Encrypt(PlainOf(plain));
        EXPECT_EQ(encrypted->size(), (size / 16 + 1) * 16);
        EXPECT_EQ(TextOf(*encrypted), OpensslEnc(plain, true));
        // Every call starts from the key set's IV again.
        EXPECT_EQ(TextOf(*cipher->Encrypt(PlainOf(plain))), TextOf(*encrypted));
        EXPECT_EQ(TextOf(*cipher->Decrypt(encrypted)), plain);
        EXPECT_EQ(TextOf(*cipher->Decrypt(PlainOf(OpensslEnc(plain, true)))), plain);
    }
    const auto secure = cipher->Encrypt(SharedSecureOf("secret"));
    EXPECT_EQ(TextOf(*secure), OpensslEnc("secret", true));
    EXPECT_EQ(TextOf(*cipher->Decrypt(secure)), "secret");
}

TEST_F(CipherContext, SizesFollowTheBlockAndThePadding) {
    const auto padded = Context(true);
    const auto unpadded = Context(false);
    EXPECT_TRUE(padded->IsPaddingEnabled());
    EXPECT_FALSE(unpadded->IsPaddingEnabled());
    const struct {
        int length;
        int64_t padded, unpadded;
    } cases[] = {{0, 16, 0}, {15, 16, 0}, {16, 32, 16}, {20, 32, 16}, {INT_MAX, 2147483648, 2147483632}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(padded->GetEncryptedSize(c.length), c.padded);
        EXPECT_EQ(unpadded->GetEncryptedSize(c.length), c.unpadded);
    }
    auto stream = boost::dynamic_pointer_cast<IStreamCipherContext>(unpadded);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->GetStreamOutputSize(0), 16u);
    EXPECT_EQ(stream->GetStreamOutputSize(16), 32u);
    EXPECT_EQ(stream->GetStreamOutputSize(31), 32u);
}

TEST_F(CipherContext, WithoutPaddingOnlyWholeBlocksPass) {
    const auto cipher = Context(false);
    const std::string plain = CountingBytes(32, 0);
    char out[64] = {};
    EXPECT_EQ(cipher->Encrypt(plain.data(), 32, out), 32);
    EXPECT_EQ(std::string(out, 32), OpensslEnc(plain, false));
    EXPECT_EQ(TextOf(*cipher->Decrypt(PlainOf(std::string(out, 32)))), plain);
    EXPECT_TRUE(cipher->Encrypt(PlainOf(""))->empty());
    EXPECT_TRUE(cipher->Decrypt(SharedSecureOf(""))->empty());
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { cipher->Encrypt(plain.data(), 20, out); }),
              "Invalid buffer size '20'. In the mode without padding size should be a multiple of '16'\n"
              "--tr:Failed to encrypt buffer using AES algorithm, buffer size '20'.");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { cipher->Encrypt(PlainOf(plain.substr(0, 20))); }),
              "Invalid buffer size '20'. In the mode without padding size should be a multiple of '16'\n"
              "--tr:Failed to encrypt buffer using AES algorithm, buffer size '20'.\n"
              "--tr:Failed to encrypt buffer using AES algorithm, buffer size '20'.");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { cipher->Decrypt(out, 20, out + 32); }),
              "Invalid buffer size '20'. In the mode without padding size should be a multiple of '16'\n"
              "--tr:Failed to decrypt buffer using AES algorithm, buffer size '20'.");
}

// A stream of any chunks gives the bytes of one buffer call over all of them.
TEST_F(CipherContext, StreamStepsGiveTheBytesOfOneCall) {
    const auto cipher = Context(true);
    const auto stream = boost::dynamic_pointer_cast<IStreamCipherContext>(cipher);
    ASSERT_TRUE(stream);
    const std::string plain = CountingBytes(60, 7);
    const std::string whole = TextOf(*cipher->Encrypt(PlainOf(plain)));
    ASSERT_EQ(whole.size(), 64u);

    std::vector<char> out(128);
    stream->BeginEncrypt();
    int64_t n = stream->EncryptUpdate(plain.data(), 1, out.data());
    n += stream->EncryptUpdate(plain.data() + 1, 16, out.data() + n);
    n += stream->EncryptUpdate(plain.data() + 17, 20, out.data() + n);
    n += stream->EncryptFinal(plain.data() + 37, 23, out.data() + n);
    EXPECT_EQ(std::string(out.data(), n), whole);

    stream->BeginDecrypt();
    n = stream->DecryptUpdate(whole.data(), 32, out.data());
    n += stream->DecryptFinal(whole.data() + 32, 32, out.data() + n);
    EXPECT_EQ(std::string(out.data(), n), plain);
    // A second stream starts over, and an empty last step is fine.
    stream->BeginDecrypt();
    n = stream->DecryptUpdate(whole.data(), 64, out.data());
    n += stream->DecryptFinal(nullptr, 0, out.data() + n);
    EXPECT_EQ(std::string(out.data(), n), plain);
    stream->BeginEncrypt();
    n = stream->EncryptFinal(nullptr, 0, out.data());
    EXPECT_EQ(std::string(out.data(), n), OpensslEnc("", true));
}

TEST_F(CipherContext, StreamFromTheKeySetFactoryPadsAndNeedsNoBegin) {
    const auto stream = crypto::CreateCipherContext(AesKeySet(kCipherKey, kCipherIv));
    std::vector<char> out(64);
    const std::string plain = "abc";
    int64_t n = stream->EncryptUpdate(plain.data(), plain.size(), out.data());
    n += stream->EncryptFinal(nullptr, 0, out.data() + n);
    EXPECT_EQ(std::string(out.data(), n), OpensslEnc(plain, true));
}

TEST_F(CipherContext, KeySetsWithoutAnAesKeyFailOnFirstUse) {
    const auto pem_only = boost::make_shared<crypto::CKeySet>(
        test_support::IdFrom(0), crypto::kAlgorithmAes256Cbc, L"", crypto::kRoleSession,
        crypto::CKeySet::key_list_t{test_support::KeyOf(crypto::enPublicKey, "PEM")},
        crypto::CKeySet::repair_list_t(), FILETIME());
    const auto cipher = crypto::CreateCipherContext(pem_only, true);
    char out[32] = {};
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { cipher->Encrypt("0123456789abcdef", 16, out); }),
              "KeySet does not contain AESIVKey entry.\n"
              "--tr:There is no AES key/initialization vector in cipher context. KeySet: 'ID: "
              "000102030405060708090a0b0c0d0e0f (session), keys: 1, repair records: 0'.\n"
              "--tr:Failed to encrypt buffer using AES algorithm, buffer size '16'.");
    // Nothing is cached from a failed look-up.
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { cipher->Decrypt(out, 16, out + 16); }).substr(0, 40),
              "KeySet does not contain AESIVKey entry.\n");

    const auto short_key = crypto::CreateCipherContext(AesKeySet(CountingBytes(10, 0), kCipherIv), true);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { short_key->Encrypt("x", 1, out); }),
              "Unexpected AES key size '10' (expected: '32').\n"
              "--tr:Failed to encrypt buffer using AES algorithm, buffer size '1'.");
    const auto short_iv = crypto::CreateCipherContext(AesKeySet(kCipherKey, "iv"), true);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { short_iv->Encrypt("x", 1, out); }),
              "Unexpected AES initialization vector size '2' (expected: '16').\n"
              "--tr:Failed to encrypt buffer using AES algorithm, buffer size '1'.");
}

TEST_F(CipherContext, AnEmptyKeySetPointerGivesNoCipher) {
    const boost::shared_ptr<crypto::CKeySet> none;
    const auto padded = crypto::CreateCipherContext(none, true);
    const auto unpadded = crypto::CreateCipherContext(none, false);
    char out[32] = {};
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { padded->Encrypt("0123456789abcdef", 16, out); }),
              "KeySet is not initialized.\n"
              "--tr:There is no AES key/initialization vector in cipher context. KeySet: 'null'.\n"
              "--tr:Failed to encrypt buffer using AES algorithm, buffer size '16'.");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { unpadded->Encrypt("0123456789abcdef", 16, out); }),
              "EvpCipher is not initialized.\n"
              "--tr:Failed to encrypt buffer using AES algorithm, buffer size '16'.");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { padded->GetEncryptedSize(16); }),
              "EvpCipher is not initialized.");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { padded->GetAlgInfo(); }), "EvpCipher is not initialized.");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { padded->Encrypt(PlainOf("abc")); }),
              "EvpCipher is not initialized.\n"
              "--tr:Failed to encrypt buffer using AES algorithm, buffer size '3'.");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { padded->Decrypt(SharedSecureOf("abc")); }),
              "EvpCipher is not initialized.\n"
              "--tr:Failed to decrypt buffer using AES algorithm, buffer size '3'.");
    const auto stream = boost::dynamic_pointer_cast<IStreamCipherContext>(padded);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { stream->BeginDecrypt(); }),
              "KeySet is not initialized.\n"
              "--tr:There is no AES key/initialization vector in cipher context. KeySet: 'null'.\n"
              "--tr:Failed to decrypt buffer using AES algorithm.");
}

TEST(CipherAlgorithms, OnlyIdZeroIsAes) {
    const crypto::openssl::CEvpCipher aes(0);
    EXPECT_EQ(aes.GetCipher(), EVP_aes_256_cbc());
    EXPECT_EQ(aes.GetKeyType(), crypto::enAESIVKey);
    EXPECT_EQ(aes.GetAlgInfo()->GetName(), "AES 256 (CBC mode)");
    EXPECT_EQ(aes.GetAlgInfo()->GetBlockSize(), 16);
    EXPECT_EQ(aes.GetAlgInfo()->GetIvSize(), 16);
    EXPECT_EQ(aes.GetAlgInfo()->GetKeySize(), 32);

    const auto unknown = crypto::CreateCipherContext(7, true);
    const auto info = unknown->GetAlgInfo();
    EXPECT_EQ(info->GetId(), 7);
    EXPECT_EQ(info->GetName(), "Unknown");
    EXPECT_EQ(info->GetBlockSize(), -1);
    EXPECT_EQ(info->GetIvSize(), -1);
    EXPECT_EQ(info->GetKeySize(), -1);
    EXPECT_EQ(crypto::openssl::CEvpCipher(7).GetKeyType(), crypto::enUnknownKey);
    EXPECT_EQ(crypto::openssl::CEvpCipher(7).GetCipher(), nullptr);
    char out[32] = {};
    EXPECT_EQ(what_of([&] { unknown->Encrypt("x", 1, out); }),
              "KeySet is not initialized.\n"
              "--tr:There is no AES key/initialization vector in cipher context. KeySet: 'null'.\n"
              "--tr:Failed to encrypt buffer using AES algorithm, buffer size '1'.");

    // An RSA set holding an AES key gets as far as OpenSSL, which has no cipher to start.
    const auto rsa = AesKeySet(kCipherKey, kCipherIv);
    const auto rsa_set =
        boost::make_shared<crypto::CKeySet>(rsa->GetId(), crypto::kAlgorithmRsa, L"", 1, rsa->GetKeys(),
                                            crypto::CKeySet::repair_list_t(), FILETIME());
    const auto no_cipher = crypto::CreateCipherContext(rsa_set, true);
    const std::string what = what_of<crypto::openssl::COpenSslExc>([&] { no_cipher->Encrypt("x", 1, out); });
    EXPECT_EQ(what.rfind("'Failed to initialize AES Encrypt context.' (", 0), 0u) << what;
}

TEST_F(CipherContext, ACiphertextWhosePaddingDoesNotCheckFailsAndTheContextStaysUsable) {
    const auto cipher = Context(true);
    const auto other = crypto::CreateCipherContext(AesKeySet(CountingBytes(32, 0x99), kCipherIv), false);
    // A block of the other key without padding: under this key its last byte is no valid pad.
    const std::string junk = TextOf(*other->Encrypt(PlainOf(CountingBytes(16, 0))));
    char out[64] = {};
    const std::string what =
        what_of<crypto::openssl::COpenSslExc>([&] { cipher->Decrypt(junk.data(), 16, out); });
    EXPECT_EQ(what.rfind("'Failed to final AES Decrypt context.' (", 0), 0u) << what;
    EXPECT_NE(what.find("\n--tr:Failed to decrypt buffer using AES algorithm, buffer size '16'."),
              std::string::npos);
    const std::string good = TextOf(*cipher->Encrypt(PlainOf("fine")));
    EXPECT_EQ(cipher->Decrypt(good.data(), 16, out), 4);
    EXPECT_EQ(std::string(out, 4), "fine");
}

// Counts that reach OpenSSL as an int are refused before it sees them.
TEST_F(CipherContext, CountsBeyondAnIntAreRefused) {
    const auto cipher = Context(true);
    const auto stream = boost::dynamic_pointer_cast<IStreamCipherContext>(cipher);
    char buffer[32] = {};
    const size_t too_long = size_t(1) << 31;
    const struct {
        const char* what;
        std::function<void()> call;
        std::string error;
    } cases[] = {
        {"padded INT_MAX", [&] { cipher->Encrypt(buffer, INT_MAX, buffer); },
         "Unable to cast value from [l] to [i]. Value: [2147483648]"},
        {"negative", [&] { cipher->Encrypt(buffer, -16, buffer); },
         "Unable to cast value from [i] to [m]. Value: [-16]"},
        {"negative decrypt", [&] { cipher->Decrypt(buffer, -1, buffer); },
         "Unable to cast value from [i] to [m]. Value: [-1]"},
        {"encrypt update", [&] { stream->EncryptUpdate(buffer, too_long, buffer); },
         "Unable to cast value from [m] to [i]. Value: [2147483648]"},
        {"encrypt final", [&] { stream->EncryptFinal(buffer, too_long, buffer); },
         "Unable to cast value from [m] to [i]. Value: [2147483648]"},
        {"decrypt update", [&] { stream->DecryptUpdate(buffer, too_long, buffer); },
         "Unable to cast value from [m] to [i]. Value: [2147483648]"},
        {"decrypt final", [&] { stream->DecryptFinal(buffer, too_long, buffer); },
         "Unable to cast value from [m] to [i]. Value: [2147483648]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(test_support::what_of<exc::CRuntimeExcWithStack>(c.call).rfind(c.error, 0), 0u);
    }
}

// A key set the context makes itself replaces the one it had, key and IV included.
TEST_F(CipherContext, AGeneratedKeySetIsUsedFromTheNextCallOn) {
    const auto cipher = Context(true);
    const std::string before = TextOf(*cipher->Encrypt(PlainOf("plain")));
    EXPECT_EQ(before, OpensslEnc("plain", true));
    const auto generated = cipher->GenerateKeySet(L"new", crypto::kRoleSession);
    const std::string after = TextOf(*cipher->Encrypt(PlainOf("plain")));
    EXPECT_NE(after, before);
    EXPECT_EQ(TextOf(*crypto::CreateCipherContext(generated, true)->Decrypt(PlainOf(after))), "plain");
}

}  // namespace
