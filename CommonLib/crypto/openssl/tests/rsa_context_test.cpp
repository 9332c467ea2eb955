// The RSA contexts with keys made at test time, checked against the openssl command: its view of
// the exported keys, its decryption of our ciphertexts and its check of our signatures.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/openssl_exc.h"
#include "CommonLib/crypto/openssl/openssl_rsa_context.h"
#include "CommonLib/crypto/openssl/rsa_context.h"
#include "CommonLib/crypto/openssl/tests/key_test_support.h"
#include "CommonLib/crypto/openssl/tests/run_program.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/mem_stream.h"
#include "CommonLib/text/filetime.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using crypto::CKeySet;
using test_support::SecureOf;
using test_support::TextOf;
using test_support::what_of;

const char kPrivateNotInitialized[] = "RSA private context not initialized.";
const char kPublicNotInitialized[] = "RSA public context not initialized.";

// One 2048-bit pair for the tests that need a key but not a fresh one: its private context
// (padding 1, revert mode 0) and the key set it generated.
struct rsa_pair_t {
    boost::shared_ptr<crypto::IRsaPrivateContext> owner;
    boost::shared_ptr<CKeySet> key_set;
};

const rsa_pair_t& RsaPair() {
    static const rsa_pair_t pair = [] {
        rsa_pair_t made;
        made.owner = crypto::CreateRsaPrivateContext(2048);
        made.key_set = made.owner->GenerateKeySet(L"pair", crypto::kRoleAgent);
        return made;
    }();
    return pair;
}

std::string RsaKeyText(const CKeySet& set, int type) {
    const auto key = set.FindKey(type);
    return key ? TextOf(key->GetBlob()) : std::string();
}

// A folder with files for the openssl command.
class rsa_files_t {
public:
    std::string file(const std::string& name, const std::string& bytes) {
        const std::string path = folder_.path() + "/" + name;
        test_support::write_file(path, bytes);
        return path;
    }
    std::string path(const std::string& name) const { return folder_.path() + "/" + name; }

    // The output of `openssl <arguments>`, which must succeed.
    std::string openssl(const std::vector<std::string>& arguments) {
        const auto run = test_support::RunProgram("/usr/bin/openssl", arguments);
        EXPECT_EQ(run.exit_code, 0) << run.error;
        return run.output;
    }

private:
    test_support::temp_folder_t folder_{"kavor rsa"};
};

std::string RsaReversed(std::string bytes) {
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

TEST(RsaPrivateContext, GeneratesAPairOfTheDefaultSizeAsAKeySet) {
    const auto owner = crypto::CreateRsaPrivateContext();
    FILETIME before;
    util::get_system_time_as_filetime(before);
    const auto set = owner->GenerateKeySet(L"generated", crypto::kRoleSession);
    FILETIME after;
    util::get_system_time_as_filetime(after);

    EXPECT_EQ(owner->GetOutputSize(0), 512);
    EXPECT_EQ(set->GetAlgorithm(), crypto::kAlgorithmRsa);
    EXPECT_EQ(set->GetDescription(), L"generated");
    EXPECT_EQ(set->GetRole(), crypto::kRoleSession);
    EXPECT_TRUE(set->GetRepairRecords().empty());
    EXPECT_TRUE(before <= set->GetCreationTime() && set->GetCreationTime() <= after);
    const auto keys = set->GetKeys();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0]->GetType(), crypto::enPrivateKey);
    EXPECT_EQ(keys[1]->GetType(), crypto::enPublicKey);
    const std::string private_pem = TextOf(keys[0]->GetBlob());
    const std::string public_pem = TextOf(keys[1]->GetBlob());
    EXPECT_EQ(private_pem.rfind("-----BEGIN RSA PRIVATE KEY-----\n", 0), 0u);
    EXPECT_EQ(public_pem.rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u);

    rsa_files_t files;
    const std::string key_file = files.file("private.pem", private_pem);
    EXPECT_EQ(files.openssl({"rsa", "-in", key_file, "-check", "-noout"}), "RSA key ok\n");
    EXPECT_NE(
        files.openssl({"rsa", "-in", key_file, "-noout", "-text"}).find("Private-Key: (4096 bit, 2 primes)"),
        std::string::npos);
    EXPECT_EQ(files.openssl({"rsa", "-in", key_file, "-pubout"}), public_pem);
    // The id is the MD5 of the public PEM text.
    EXPECT_EQ(set->GetId()->ToString(),
              files.openssl({"dgst", "-md5", "-r", files.file("public.pem", public_pem)}).substr(0, 32));

    // A second generation replaces the pair.
    const auto again = owner->GenerateKeySet(L"", crypto::kRoleSession);
    EXPECT_NE(*again->GetId(), *set->GetId());
}

TEST(RsaPrivateContext, ExportsEitherHalfInTheFormatsOpensslReads) {
    const auto& pair = RsaPair();
    rsa_files_t files;
    const std::string key_file = files.file("private.pem", RsaKeyText(*pair.key_set, crypto::enPrivateKey));
    const struct {
        const char* name;
        std::function<std::string()> ours;
        std::vector<std::string> openssl;
    } cases[] = {
        {"private DER PKCS#8",
         [&] { return TextOf(*pair.owner->ExportPrivateKey(crypto::kRsaKeyDer)); },
         {"pkcs8", "-topk8", "-nocrypt", "-in", key_file, "-outform", "DER"}},
        {"private PEM PKCS#1",
         [&] { return TextOf(*pair.owner->ExportPrivateKey(crypto::kRsaKeyPem)); },
         {"rsa", "-in", key_file, "-traditional"}},
        {"private PEM PKCS#8",
         [&] { return TextOf(*pair.owner->ExportPrivateKey(crypto::kRsaKeyPemAlternative)); },
         {"pkcs8", "-topk8", "-nocrypt", "-in", key_file}},
        {"public DER",
         [&] { return TextOf(*pair.owner->ExportPublicKey(crypto::kRsaKeyDer)); },
         {"rsa", "-in", key_file, "-pubout", "-outform", "DER"}},
        {"public PEM",
         [&] { return TextOf(*pair.owner->ExportPublicKey(crypto::kRsaKeyPem)); },
         {"rsa", "-in", key_file, "-pubout"}},
        {"public PEM PKCS#1",
         [&] { return TextOf(*pair.owner->ExportPublicKey(crypto::kRsaKeyPemAlternative)); },
         {"rsa", "-in", key_file, "-RSAPublicKey_out"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.ours(), files.openssl(c.openssl));
    }
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { pair.owner->ExportPrivateKey(4); }),
              "Unknown or unimplemented key buffer format: 4\n"
              "--tr:Failed to get private key buffer from private RSA context.");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { pair.owner->ExportPublicKey(0); }),
              "Unknown or unimplemented key buffer format: 0\n"
              "--tr:Failed to get public key buffer from private RSA context.");
}

TEST(RsaPrivateContext, ImportsTheFirstPemBlockItKnows) {
    const auto& pair = RsaPair();
    const std::string pkcs1 = RsaKeyText(*pair.key_set, crypto::enPrivateKey);
    const std::string pkcs8 = TextOf(*pair.owner->ExportPrivateKey(crypto::kRsaKeyPemAlternative));
    const std::string footer = "-----END RSA PRIVATE KEY-----\n";
    const std::string unfinished = pkcs1.substr(0, pkcs1.size() - footer.size());
    const struct {
        const char* name;
        std::string buffer;
        std::string what;  // empty: imported
    } cases[] = {
        {"PKCS#1 with text around it", "Bag Attributes\n  note: before\n" + pkcs1 + "after\n", ""},
        {"PKCS#1 without the last line end", pkcs1.substr(0, pkcs1.size() - 1), ""},
        {"PKCS#8", pkcs8, ""},
        {"PKCS#8 before a broken PKCS#1 block", "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n" + pkcs8, ""},
        {"no header", "just text\n-----END RSA PRIVATE KEY-----\n",
         "Cannot find private key PEM header\n--tr:Failed to create RSA private key from PEM content."},
        {"empty", "",
         "Cannot find private key PEM header\n--tr:Failed to create RSA private key from PEM content."},
        {"public key", RsaKeyText(*pair.key_set, crypto::enPublicKey),
         "Cannot find private key PEM header\n--tr:Failed to create RSA private key from PEM content."},
        {"header without footer", unfinished,
         "Cannot find private key PEM footer\n--tr:Failed to create RSA private key from PEM content."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto owner = crypto::CreateRsaPrivateContext(2048);
        FILETIME time;
        time.dwLowDateTime = 7;
        if (c.what.empty()) {
            const auto set = owner->ImportKeySet(SecureOf(c.buffer), L"imported", crypto::kRoleUser, time);
            EXPECT_EQ(*set->GetId(), *pair.key_set->GetId());
            EXPECT_EQ(RsaKeyText(*set, crypto::enPrivateKey), pkcs1);
            EXPECT_EQ(RsaKeyText(*set, crypto::enPublicKey), RsaKeyText(*pair.key_set, crypto::enPublicKey));
            EXPECT_EQ(set->GetCreationTime(), time);
            EXPECT_EQ(set->GetRole(), crypto::kRoleUser);
        } else {
            EXPECT_EQ(what_of<exc::runtime_exc_t>(
                          [&] { owner->ImportKeySet(SecureOf(c.buffer), L"", crypto::kRoleUser, time); }),
                      c.what);
            EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { owner->GetOutputSize(0); }), kPrivateNotInitialized);
        }
    }

    // Within the block OpenSSL decides; a failed import leaves no key behind.
    const auto owner = crypto::CreateRsaPrivateContext(2048);
    owner->ImportKeySet(SecureOf(pkcs1), L"", 0, FILETIME());
    const std::string broken = "-----BEGIN RSA PRIVATE KEY-----\nnot base64\n-----END RSA PRIVATE KEY-----\n";
    EXPECT_EQ(what_of<crypto::openssl::COpenSslExc>([&] {
                  owner->ImportKeySet(SecureOf(broken), L"", 0, FILETIME());
              }).rfind("'Failed to decode key pair from buffer' (", 0),
              0u);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { owner->GetOutputSize(0); }), kPrivateNotInitialized);
}

TEST(RsaPrivateContext, ImportsUnderAGivenIdKeepingThePemAsGiven) {
    const auto& pair = RsaPair();
    const auto owner = crypto::CreateRsaPrivateContext(2048);
    const std::string pem = "comment line\n" + RsaKeyText(*pair.key_set, crypto::enPrivateKey);
    const std::vector<unsigned char> id(16, 0xab);
    FILETIME time;
    time.dwHighDateTime = 3;
    const auto set =
        owner->ImportKeySet(id, test_support::SharedSecureOf(pem), L"given", crypto::kRoleStorage, time);
    EXPECT_EQ(set->GetId()->ToString(), "abababababababababababababababab");
    ASSERT_EQ(set->GetKeys().size(), 1u);
    EXPECT_EQ(RsaKeyText(*set, crypto::enPrivateKey), pem);
    EXPECT_EQ(set->GetAlgorithm(), crypto::kAlgorithmRsa);
    EXPECT_EQ(set->GetCreationTime(), time);
    EXPECT_EQ(TextOf(*owner->ExportPublicKey(crypto::kRsaKeyPem)),
              RsaKeyText(*pair.key_set, crypto::enPublicKey));

    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] {
                  owner->ImportKeySet(std::vector<unsigned char>(15), test_support::SharedSecureOf(pem), L"",
                                      0, time);
              }),
              "Cannot initialize keyset id by blob: unexpected length of the blob '15' ( expected: '16').\n"
              "--tr:Failed to create RSA private key from PEM content.");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { owner->ImportKeySet(id, nullptr, L"", 0, time); }),
              "Cannot find private key PEM header\n--tr:Failed to create RSA private key from PEM content.");
}

TEST(RsaPrivateContext, MakesEmptyKeySetsWithoutTouchingItsKey) {
    const auto owner = crypto::CreateRsaPrivateContext(2048);
    const auto set =
        owner->MakeEmptyKeySet(std::vector<unsigned char>(16, 1), L"empty", crypto::kRoleMeta, FILETIME());
    EXPECT_EQ(set->GetId()->ToString(), "01010101010101010101010101010101");
    EXPECT_FALSE(set->HasKeys());
    EXPECT_EQ(set->GetAlgorithm(), crypto::kAlgorithmRsa);
    EXPECT_EQ(set->GetRole(), crypto::kRoleMeta);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { owner->MakeEmptyKeySet({}, L"", 0, FILETIME()); }),
              "Invalid keyset Id.");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { owner->GetOutputSize(0); }), kPrivateNotInitialized);
}

TEST(RsaContexts, EveryKeyOperationNeedsAKey) {
    const auto owner = crypto::CreateRsaPrivateContext(2048);
    const auto peer = crypto::CreateRsaPublicContext();
    char buffer[512] = {};
    const struct {
        const char* name;
        std::function<void()> call;
        std::string what;
    } cases[] = {
        {"export private", [&] { owner->ExportPrivateKey(crypto::kRsaKeyPem); },
         std::string(kPrivateNotInitialized) +
             "\n--tr:Failed to get private key buffer from private RSA context."},
        {"export public", [&] { owner->ExportPublicKey(crypto::kRsaKeyPem); },
         std::string(kPrivateNotInitialized) +
             "\n--tr:Failed to get public key buffer from private RSA context."},
        {"output size", [&] { owner->GetOutputSize(1); }, kPrivateNotInitialized},
        {"decrypt", [&] { owner->Decrypt(buffer, 256, buffer); },
         std::string(kPrivateNotInitialized) +
             "\n--tr:Failed to decrypt buffer using RSA algorithm, buffer size '256'."},
        {"sign", [&] { owner->Sign(buffer, 3, buffer, 0); },
         std::string(kPrivateNotInitialized) +
             "\n--tr:Failed to get message signature using RSA algorithm, buffer size '3'."},
        {"reset key then sign",
         [&] {
             owner->ImportKeySet(SecureOf(RsaKeyText(*RsaPair().key_set, crypto::enPrivateKey)), L"", 0,
                                 FILETIME());
             owner->Reset();
             owner->Sign(buffer, 3, buffer, 0);
         },
         std::string(kPrivateNotInitialized) +
             "\n--tr:Failed to get message signature using RSA algorithm, buffer size '3'."},
        {"public export", [&] { peer->ExportPublicKey(crypto::kRsaKeyPem); },
         std::string(kPublicNotInitialized) +
             "\n--tr:Failed to get public key buffer from public RSA context."},
        {"public output size", [&] { peer->GetOutputSize(1); }, kPublicNotInitialized},
        {"encrypt", [&] { peer->Encrypt(buffer, 3, buffer); },
         std::string(kPublicNotInitialized) +
             "\n--tr:Failed to encrypt buffer using RSA algorithm, buffer size '3'."},
        {"verify", [&] { peer->VerifySha1(buffer, 3, buffer, 256, 0); },
         std::string(kPublicNotInitialized) +
             "\n--tr:Failed to verify message signature using RSA algorithm (SHA1), buffer size '3'."},
        {"key set id", [&] { peer->GetKeySetId(); },
         std::string(kPublicNotInitialized) +
             "\n--tr:Failed to get public key buffer from public RSA context."},
        {"serialize", [&] { peer->Serialize(); },
         std::string(kPublicNotInitialized) +
             "\n--tr:Failed to get public key buffer from public RSA context."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(what_of<exc::runtime_exc_t>(c.call), c.what);
    }
    EXPECT_FALSE(peer->IsInitialized());
}

TEST(RsaContexts, CiphertextsDecryptInEveryPaddingAndByteOrder) {
    const auto& pair = RsaPair();
    const std::string plain("secret\0key material", 19);
    for (const int padding : {crypto::kRsaPaddingPkcs1, crypto::kRsaPaddingOaep}) {
        for (const int revert : {crypto::kRsaRevertReversed, crypto::kRsaRevertUnchanged}) {
            SCOPED_TRACE(std::to_string(padding) + "/" + std::to_string(revert));
            crypto::openssl::CRsaPublicKeyContext peer(padding, revert);
            peer.InitFromKeySet(pair.key_set);
            ASSERT_EQ(peer.GetOutputSize(0), 256);
            std::vector<char> sealed(static_cast<size_t>(peer.GetOutputSize(19)));
            ASSERT_EQ(peer.Encrypt(plain.data(), 19, sealed.data()), 256);
            crypto::openssl::CRsaPrivateKeyContext owner(2048, padding, revert);
            owner.ImportKeySet(SecureOf(RsaKeyText(*pair.key_set, crypto::enPrivateKey)), L"", 0, FILETIME());
            std::vector<char> opened(static_cast<size_t>(owner.GetOutputSize(256)));
            ASSERT_EQ(owner.Decrypt(sealed.data(), 256, opened.data()), 19);
            EXPECT_EQ(std::string(opened.data(), 19), plain);
            // The explicit padding serves the same.
            ASSERT_EQ(owner.Decrypt(padding, sealed.data(), 256, opened.data()), 19);
        }
    }
}

TEST(RsaContexts, OpensslReadsOurCiphertextsAndWeReadItsOwn) {
    const auto& pair = RsaPair();
    rsa_files_t files;
    const std::string key_file = files.file("private.pem", RsaKeyText(*pair.key_set, crypto::enPrivateKey));
    const std::string public_file = files.file("public.pem", RsaKeyText(*pair.key_set, crypto::enPublicKey));
    const std::string plain = "for openssl";
    const struct {
        int padding;
        const char* mode;
    } paddings[] = {{crypto::kRsaPaddingPkcs1, "rsa_padding_mode:pkcs1"},
                    {crypto::kRsaPaddingOaep, "rsa_padding_mode:oaep"}};
    for (const auto& p : paddings) {
        SCOPED_TRACE(p.mode);
        // Ours with the default byte order is least significant byte first.
        const auto peer = crypto::CreateRsaPublicContext();
        peer->InitFromKeySet(pair.key_set);
        std::vector<char> sealed(256);
        ASSERT_EQ(peer->Encrypt(p.padding, plain.data(), static_cast<int>(plain.size()), sealed.data()), 256);
        const std::string sealed_file = files.file("ours", RsaReversed(std::string(sealed.data(), 256)));
        EXPECT_EQ(files.openssl(
                      {"pkeyutl", "-decrypt", "-inkey", key_file, "-pkeyopt", p.mode, "-in", sealed_file}),
                  plain);

        files.openssl({"pkeyutl", "-encrypt", "-pubin", "-inkey", public_file, "-pkeyopt", p.mode, "-in",
                       files.file("plain", plain), "-out", files.path("theirs")});
        const std::string theirs = test_support::read_file(files.path("theirs"));
        crypto::openssl::CRsaPrivateKeyContext owner(2048, p.padding, crypto::kRsaRevertUnchanged);
        owner.ImportKeySet(SecureOf(RsaKeyText(*pair.key_set, crypto::enPrivateKey)), L"", 0, FILETIME());
        std::vector<char> opened(512);
        ASSERT_EQ(owner.Decrypt(theirs.data(), 256, opened.data()), static_cast<int>(plain.size()));
        EXPECT_EQ(std::string(opened.data(), plain.size()), plain);
    }
}

TEST(RsaContexts, BadPaddingsByteOrdersAndCiphertextsFail) {
    const auto& pair = RsaPair();
    const auto peer = crypto::CreateRsaPublicContext();
    peer->InitFromKeySet(pair.key_set);
    std::vector<char> sealed(256);
    ASSERT_EQ(peer->Encrypt("abc", 3, sealed.data()), 256);
    std::vector<char> opened(512);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { pair.owner->Decrypt(3, sealed.data(), 256, opened.data()); }),
              "Unknown or unimplemented RSA padding: 3\n"
              "--tr:Failed to decrypt buffer using RSA algorithm, buffer size '256'.");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { peer->Encrypt(0, "abc", 3, sealed.data()); }),
              "Unknown or unimplemented RSA padding: 0\n"
              "--tr:Failed to encrypt buffer using RSA algorithm, buffer size '3'.");

    crypto::openssl::CRsaPublicKeyContext odd_order(crypto::kRsaPaddingPkcs1, 5);
    odd_order.InitFromKeySet(pair.key_set);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { odd_order.Encrypt("abc", 3, sealed.data()); }),
              "RSA context failed to handle buffer: incorrect revert buffer value: 5\n"
              "--tr:Failed to encrypt buffer using RSA algorithm, buffer size '3'.");

    // A changed byte, or the other byte order: the padding does not check.
    ASSERT_EQ(peer->Encrypt("abc", 3, sealed.data()), 256);
    std::vector<char> changed = sealed;
    changed[100] = static_cast<char>(changed[100] ^ 0x40);
    std::reverse(sealed.begin(), sealed.end());
    for (const auto* wrong : {&changed, &sealed}) {
        const std::string what = what_of<crypto::openssl::COpenSslExc>(
            [&] { pair.owner->Decrypt(wrong->data(), 256, opened.data()); });
        EXPECT_EQ(what.rfind("'RSA decryption failure' (", 0), 0u) << what;
        EXPECT_NE(what.find("\n--tr:Failed to decrypt buffer using RSA algorithm, buffer size '256'."),
                  std::string::npos);
    }
}

TEST(RsaContexts, SignaturesVerifyInTheByteOrderTheyWereMadeIn) {
    const auto& pair = RsaPair();
    const auto peer = crypto::CreateRsaPublicContext();
    peer->InitFromKeySet(pair.key_set);
    const std::string data = "signed message";
    const int n = static_cast<int>(data.size());
    EXPECT_EQ(pair.owner->GetOutputSize(n), 256);
    EXPECT_EQ(pair.owner->GetOutputSize(255), 256);
    EXPECT_EQ(pair.owner->GetOutputSize(256), 512);
    std::vector<char> big_end(256);
    std::vector<char> little_end(256);
    ASSERT_EQ(pair.owner->Sign(data.data(), n, big_end.data(), 0), 256);
    ASSERT_EQ(pair.owner->Sign(data.data(), n, little_end.data(), 1), 256);
    EXPECT_EQ(std::string(little_end.begin(), little_end.end()),
              RsaReversed(std::string(big_end.begin(), big_end.end())));

    EXPECT_TRUE(peer->VerifySha1(data.data(), n, big_end.data(), 256, 0));
    EXPECT_TRUE(peer->VerifySha1(data.data(), n, little_end.data(), 256, 1));
    EXPECT_FALSE(peer->VerifySha1(data.data(), n, little_end.data(), 256, 0));
    std::string changed = data;
    changed[0] = 'S';
    EXPECT_FALSE(peer->VerifySha1(changed.data(), n, big_end.data(), 256, 0));
    EXPECT_FALSE(peer->VerifySha256(data.data(), n, big_end.data(), 256, 0));  // a SHA-1 signature
    EXPECT_FALSE(peer->VerifySha1(data.data(), n, big_end.data(), 255, 0));

    // The openssl command accepts ours and makes ones we accept.
    rsa_files_t files;
    const std::string data_file = files.file("data", data);
    const std::string public_file =
        files.file("public.pem", TextOf(*peer->ExportPublicKey(crypto::kRsaKeyPem)));
    const std::string key_file = files.file("private.pem", RsaKeyText(*pair.key_set, crypto::enPrivateKey));
    EXPECT_EQ(
        files.openssl({"dgst", "-sha1", "-verify", public_file, "-signature",
                       files.file("signature", std::string(big_end.begin(), big_end.end())), data_file}),
        "Verified OK\n");
    const struct {
        const char* digest;
        std::function<bool(const std::string&)> verify;
    } digests[] = {
        {"-sha1", [&](const std::string& s) { return peer->VerifySha1(data.data(), n, s.data(), 256, 0); }},
        {"-md5", [&](const std::string& s) { return peer->VerifyMd5(data.data(), n, s.data(), 256, 0); }},
        {"-sha256",
         [&](const std::string& s) { return peer->VerifySha256(data.data(), n, s.data(), 256, 0); }},
    };
    for (const auto& d : digests) {
        SCOPED_TRACE(d.digest);
        files.openssl({"dgst", d.digest, "-sign", key_file, "-out", files.path("theirs"), data_file});
        const std::string theirs = test_support::read_file(files.path("theirs"));
        ASSERT_EQ(theirs.size(), 256u);
        EXPECT_TRUE(d.verify(theirs));
        EXPECT_FALSE(d.verify(RsaReversed(theirs)));
    }
}

TEST(RsaPublicContext, TakesItsKeyAndIdentityFromKeySets) {
    const auto& pair = RsaPair();
    const auto peer = crypto::CreateRsaPublicContext();
    peer->InitFromKeySet(pair.key_set);
    EXPECT_TRUE(peer->IsInitialized());
    EXPECT_EQ(*peer->GetKeySetId(), *pair.key_set->GetId());
    EXPECT_EQ(peer->GetDescription(), L"pair");
    EXPECT_EQ(peer->GetRole(), crypto::kRoleAgent);
    EXPECT_EQ(peer->GetCreationTime(), pair.key_set->GetCreationTime());

    // A public key under another id: the id follows from the key.
    const auto relabelled =
        boost::make_shared<CKeySet>(test_support::IdFrom(1), crypto::kAlgorithmRsa, L"other", 3,
                                    CKeySet::key_list_t{pair.key_set->FindKey(crypto::enPublicKey)},
                                    CKeySet::repair_list_t(), FILETIME());
    peer->InitFromKeySet(relabelled);
    EXPECT_EQ(*peer->GetKeySetId(), *pair.key_set->GetId());

    // Without a public key: the set's id and values, no key.
    FILETIME time;
    time.dwLowDateTime = 42;
    const auto keyless = boost::make_shared<CKeySet>(
        test_support::IdFrom(9), crypto::kAlgorithmRsa, L"keyless", 4,
        CKeySet::key_list_t{pair.key_set->FindKey(crypto::enPrivateKey)}, CKeySet::repair_list_t(), time);
    peer->InitFromKeySet(keyless);
    EXPECT_FALSE(peer->IsInitialized());
    EXPECT_EQ(*peer->GetKeySetId(), *test_support::IdFrom(9));
    EXPECT_EQ(peer->GetDescription(), L"keyless");
    EXPECT_EQ(peer->GetCreationTime(), time);
    io::mem_stream_tt<crypto::secure_array_t> written(peer->Serialize());
    const auto back = CKeySet::Deserialize(written);
    EXPECT_FALSE(back->HasKeys());
    EXPECT_EQ(*back->GetId(), *test_support::IdFrom(9));
    EXPECT_EQ(back->GetRole(), 4);

    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { peer->InitFromKeySet(nullptr); }),
              "KeySet pointer not initialized\n--tr:Failed create RSA public key from PEM content.");
}

TEST(RsaPublicContext, TravelsAsAKeySetInBinaryForm) {
    const auto& pair = RsaPair();
    const auto peer = crypto::CreateRsaPublicContext();
    peer->InitFromKeySet(pair.key_set);
    const auto bytes = peer->Serialize();
    io::mem_stream_tt<crypto::secure_array_t> in(bytes);
    const auto written = CKeySet::Deserialize(in);
    EXPECT_EQ(written->GetKeys().size(), 1u);
    EXPECT_EQ(RsaKeyText(*written, crypto::enPublicKey), RsaKeyText(*pair.key_set, crypto::enPublicKey));
    EXPECT_EQ(*written->GetId(), *pair.key_set->GetId());

    const auto again = crypto::CreateRsaPublicContext();
    again->Deserialize(bytes);
    EXPECT_EQ(*again->GetKeySetId(), *pair.key_set->GetId());
    EXPECT_EQ(again->GetRole(), crypto::kRoleAgent);
    std::vector<char> signature(256);
    ASSERT_EQ(pair.owner->Sign("x", 1, signature.data(), 0), 256);
    EXPECT_TRUE(again->VerifySha1("x", 1, signature.data(), 256, 0));

    const auto public_only = peer->ToKeySet();
    EXPECT_FALSE(public_only->HasKeys());
    EXPECT_EQ(*public_only->GetId(), *pair.key_set->GetId());
    EXPECT_EQ(public_only->GetAlgorithm(), crypto::kAlgorithmRsa);
    EXPECT_EQ(public_only->GetDescription(), L"pair");

    for (const auto& empty :
         {boost::shared_ptr<crypto::secure_array_t>(), boost::make_shared<crypto::secure_array_t>()}) {
        EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { again->Deserialize(empty); }),
                  "Failed to biserial public key, buffer null or empty.");
    }
    EXPECT_TRUE(again->IsInitialized());
}

TEST(RsaPublicContext, ImportsPemAndDerAndExportsSubjectPublicKeyInfo) {
    const auto& pair = RsaPair();
    const std::string spki = RsaKeyText(*pair.key_set, crypto::enPublicKey);
    const std::string pkcs1 = TextOf(*pair.owner->ExportPublicKey(crypto::kRsaKeyPemAlternative));
    const std::string der = TextOf(*pair.owner->ExportPublicKey(crypto::kRsaKeyDer));
    const auto peer = crypto::CreateRsaPublicContext();
    FILETIME time;
    time.dwLowDateTime = 5;
    for (const std::string& pem : {"a key:\n" + spki + "trailer", pkcs1}) {
        peer->ImportPem(SecureOf(pem), L"pem", crypto::kRoleUser, time);
        EXPECT_EQ(TextOf(*peer->ExportPublicKey(crypto::kRsaKeyPem)), spki);
        EXPECT_EQ(TextOf(*peer->ExportPublicKey(crypto::kRsaKeyDer)), der);
        EXPECT_EQ(*peer->GetKeySetId(), *pair.key_set->GetId());
        EXPECT_EQ(peer->GetRole(), crypto::kRoleUser);
    }
    // DER keeps the role; Reset keeps it too, and drops the rest.
    peer->ImportDer(SecureOf(der), L"der", FILETIME());
    EXPECT_EQ(peer->GetRole(), crypto::kRoleUser);
    EXPECT_EQ(peer->GetDescription(), L"der");
    EXPECT_EQ(TextOf(*peer->ExportPublicKey(crypto::kRsaKeyPem)), spki);
    peer->Reset();
    EXPECT_FALSE(peer->IsInitialized());
    EXPECT_EQ(peer->GetRole(), crypto::kRoleUser);
    EXPECT_TRUE(peer->GetDescription().empty());

    peer->ImportPem(SecureOf(spki), L"", 2, time);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { peer->ExportPublicKey(3); }),
              "Unknown or unimplemented key buffer format: 3\n"
              "--tr:Failed to get public key buffer from public RSA context.");
    EXPECT_EQ(what_of<exc::runtime_exc_t>(
                  [&] { peer->ImportPem(SecureOf(RsaKeyText(*pair.key_set, 0)), L"", 2, time); }),
              "Cannot find public key PEM header\n--tr:Failed create RSA public key from PEM content.");
    EXPECT_FALSE(peer->IsInitialized());
    EXPECT_EQ(what_of<exc::runtime_exc_t>(
                  [&] { peer->ImportPem(SecureOf(spki.substr(0, spki.size() - 25)), L"", 2, time); }),
              "Cannot find public key PEM footer\n--tr:Failed create RSA public key from PEM content.");
    EXPECT_EQ(what_of<crypto::openssl::COpenSslExc>([&] {
                  peer->ImportDer(SecureOf("\x30\x03"), L"", time);
              }).rfind("'Failed to decode key pair from buffer' (", 0),
              0u);

    peer->InitWithoutKey(std::vector<unsigned char>(16, 0xee), L"named", 6, time);
    EXPECT_FALSE(peer->IsInitialized());
    EXPECT_EQ(peer->GetKeySetId()->ToString(), "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee");
    EXPECT_EQ(peer->GetRole(), 6);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] {
                  peer->InitWithoutKey({1, 2}, L"", 0, time);
              }),
              "Cannot initialize keyset id by blob: unexpected length of the blob '2' ( expected: '16').");
}

}  // namespace
