#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/key_pem.h"
#include "CommonLib/crypto/openssl/ssl_exc.h"
#include "CommonLib/errors/runtime_exc.h"
#include "tests/support/test_certificates.h"
#include "tests/support/what_of.h"

namespace {

namespace ossl = crypto::openssl;
using test_support::TestKey;
using test_support::what_of;

class KeyPem : public ::testing::Test {
protected:
    static void SetUpTestSuite() { key_ = new TestKey(TestKey::Ec()); }
    static void TearDownTestSuite() {
        delete key_;
        key_ = nullptr;
    }
    static boost::shared_ptr<ossl::CEvpPrivateKey> Holder() {
        return boost::make_shared<ossl::CEvpPrivateKey>(key_->NewReference());
    }
    static bool SameKey(const boost::shared_ptr<ossl::CEvpPrivateKey>& read) {
        return read && EVP_PKEY_eq(read->GetKey(), key_->Get()) == 1;
    }
    static TestKey* key_;
};
TestKey* KeyPem::key_ = nullptr;

TEST_F(KeyPem, EncryptedRoundTripNeedsThePassword) {
    const std::string pem = ossl::PrivateKeyToPem(Holder(), std::string("pass phrase"));
    EXPECT_EQ(pem.rfind("-----BEGIN ENCRYPTED PRIVATE KEY-----\n", 0), 0u) << pem;
    EXPECT_TRUE(SameKey(ossl::PrivateKeyFromPem(pem, std::string("pass phrase"))));

    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { ossl::PrivateKeyFromPem(pem, boost::none); }),
              "No password provided for encrypted PEM.\n--tr:Failed to parse PEM(encrypted: false) .");
    try {
        ossl::PrivateKeyFromPem(pem, std::string("wrong"));
        FAIL() << "a wrong password was accepted";
    } catch (const ossl::CSslExc& e) {
        ASSERT_EQ(e.lines().size(), 3u) << e.what();
        EXPECT_EQ(e.lines()[1].text, "Failed to get private key from BIO");
        EXPECT_EQ(e.lines()[2].text, "Failed to parse PEM(encrypted: true) .");
        EXPECT_TRUE(e.lines()[2].is_trace);
    }
}

TEST_F(KeyPem, UnencryptedPemIsReadWithOrWithoutAPassword) {
    const std::string pem = ossl::PrivateKeyToPem(Holder(), boost::none);
    EXPECT_EQ(pem.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u) << pem;
    EXPECT_TRUE(SameKey(ossl::PrivateKeyFromPem(pem, boost::none)));
    EXPECT_TRUE(SameKey(ossl::PrivateKeyFromPem(pem, std::string("unused"))));
    EXPECT_TRUE(SameKey(ossl::PrivateKeyFromPem(key_->PrivatePem(), boost::none)));
}

TEST_F(KeyPem, PasswordMayFillOpenSslsWholeBufferButNoMore) {
    // OpenSSL hands the callback a buffer of 1024 bytes when it reads.
    const std::string fits(1024, 'p');
    EXPECT_TRUE(SameKey(ossl::PrivateKeyFromPem(key_->EncryptedPrivatePem(fits), fits)));
    const std::string too_long(1025, 'p');
    EXPECT_EQ(
        what_of<exc::runtime_exc_t>(
            [&] { ossl::PrivateKeyFromPem(key_->EncryptedPrivatePem(too_long), too_long); }),
        "The password is too long for the encrypted PEM file.\n--tr:Failed to parse PEM(encrypted: true) .");
}

TEST_F(KeyPem, BadInputFailsWithTheOperationsLine) {
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { ossl::PrivateKeyFromPem("", boost::none); }),
              "PEM string is empty.\n--tr:Failed to parse PEM(encrypted: false) .");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { ossl::PrivateKeyFromPem("", std::string()); }),
              "PEM string is empty.\n--tr:Failed to parse PEM(encrypted: true) .");
    const std::string not_a_key = key_->PublicPem();
    const std::string text = what_of<ossl::CSslExc>([&] { ossl::PrivateKeyFromPem(not_a_key, boost::none); });
    EXPECT_NE(text.find("\nFailed to get private key from BIO\n--tr:Failed to parse PEM(encrypted: false) ."),
              std::string::npos)
        << text;
}

TEST_F(KeyPem, CallbackCopiesThePasswordOrKeepsItsFailure) {
    char buffer[8] = {};
    const boost::optional<std::string> password(std::string("abcd"));
    ossl::SPemPasswordContext exact(password);
    EXPECT_EQ(ossl::PemPasswordCallback(buffer, 4, 0, &exact), 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_FALSE(exact.PendingError);

    ossl::SPemPasswordContext small(password);
    EXPECT_EQ(ossl::PemPasswordCallback(buffer, 3, 0, &small), -1);
    ASSERT_TRUE(small.PendingError);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { std::rethrow_exception(small.PendingError); }),
              "The password is too long for the encrypted PEM file.");

    const boost::optional<std::string> none;
    ossl::SPemPasswordContext absent(none);
    EXPECT_EQ(ossl::PemPasswordCallback(buffer, 8, 0, &absent), -1);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { std::rethrow_exception(absent.PendingError); }),
              "No password provided for encrypted PEM.");
}

TEST_F(KeyPem, PublicKeyPemIsSubjectPublicKeyInfo) {
    const auto holder = boost::make_shared<ossl::CEvpPublicKey>(key_->NewReference());
    EXPECT_EQ(ossl::PublicKeyToPem(holder), key_->PublicPem());
}

}  // namespace
