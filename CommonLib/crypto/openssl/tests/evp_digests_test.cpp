#include <algorithm>
#include <cctype>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/Utility/evp_digests.h"
#include "CommonLib/crypto/openssl/Utility/evp_signatures.h"
#include "CommonLib/errors/runtime_exc.h"
#include "tests/support/test_certificates.h"
#include "tests/support/what_of.h"

namespace {

namespace ossl = crypto::openssl;
using test_support::TestKey;
using test_support::what_of;

template <typename A>
A Bytes(const std::string& text) {
    return A(text.begin(), text.end());
}

std::string Hex(const boost::shared_ptr<cnt::array_t<char>>& digest) {
    std::string text =
        test_support::ToHex(reinterpret_cast<const unsigned char*>(digest->data()), digest->size());
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Every digest and its input kinds: the plain and the secure byte array give the same bytes.
template <typename A>
class EvpDigests : public ::testing::Test {
protected:
    const boost::shared_ptr<ossl::COpenSslModule> module_ = ossl::COpenSslModule::Instance();
};
using ArrayKinds = ::testing::Types<cnt::array_t<char>, crypto::secure_array_t>;
struct ArrayKindNames {
    template <typename A>
    static std::string GetName(int) {
        return std::is_same<A, crypto::secure_array_t>::value ? "secure" : "plain";
    }
};
TYPED_TEST_SUITE(EvpDigests, ArrayKinds, ArrayKindNames);

TYPED_TEST(EvpDigests, Md5) {
    const auto& module = *this->module_;
    EXPECT_EQ(Hex(ossl::CalcMd5(module, Bytes<TypeParam>(""))), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Hex(ossl::CalcMd5(module, Bytes<TypeParam>("abc"))), "900150983cd24fb0d6963f7d28e17f72");
}

TYPED_TEST(EvpDigests, SaltedSha256IsTheShaOfDataThenSalt) {
    const auto& module = *this->module_;
    EXPECT_EQ(Hex(ossl::CalcSaltedSha256(module, Bytes<TypeParam>("abc"), Bytes<TypeParam>("def"))),
              "bef57ec7f53a6d40beb640a780a639c83bc29ac8a9816f1fc6c5c6dcd93c4721");
    EXPECT_EQ(Hex(ossl::CalcSaltedSha256(module, Bytes<TypeParam>("abc"), Bytes<TypeParam>(""))),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Hex(ossl::CalcSaltedSha256(module, Bytes<TypeParam>(""), Bytes<TypeParam>(""))),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TYPED_TEST(EvpDigests, HmacSha256) {
    const auto& module = *this->module_;
    // RFC 4231, test case 2.
    EXPECT_EQ(Hex(ossl::CalcHmacSha256(module, Bytes<TypeParam>("Jefe"),
                                       Bytes<TypeParam>("what do ya want for nothing?"))),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(Hex(ossl::CalcHmacSha256(module, Bytes<TypeParam>(""), Bytes<TypeParam>(""))),
              "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

boost::shared_ptr<io::block::CPooledBuf> Pooled(const std::string& text) {
    auto buffer = io::block::CPooledBuf::Create(text.size(), boost::make_shared<io::block::bufs_pool_t>());
    std::copy(text.begin(), text.end(), buffer->GetData());
    return buffer;
}

TEST(EvpDigestsOfPooledBuffers, ReadOnlyTheBuffersSize) {
    const auto module = ossl::COpenSslModule::Instance();
    EXPECT_EQ(Hex(ossl::CalcMd5(*module, *Pooled("abc"))), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Hex(ossl::CalcSaltedSha256(*module, *Pooled("abc"), *Pooled("def"))),
              "bef57ec7f53a6d40beb640a780a639c83bc29ac8a9816f1fc6c5c6dcd93c4721");
    EXPECT_EQ(Hex(ossl::CalcMd5(*module, *Pooled(""))), "d41d8cd98f00b204e9800998ecf8427e");
}

class EvpSignatures : public ::testing::Test {
protected:
    static void SetUpTestSuite() { rsa_ = new TestKey(TestKey::Rsa(2048)); }
    static void TearDownTestSuite() {
        delete rsa_;
        rsa_ = nullptr;
    }
    const boost::shared_ptr<ossl::COpenSslModule> module_ = ossl::COpenSslModule::Instance();
    static TestKey* rsa_;
};
TestKey* EvpSignatures::rsa_ = nullptr;

TEST_F(EvpSignatures, RsaSignatureVerifiesUntilOneByteChanges) {
    const std::string text = "header.payload";
    const std::vector<unsigned char> signature = ossl::SignSha256(*module_, text, rsa_->Get());
    EXPECT_EQ(signature.size(), 256u);
    EXPECT_TRUE(ossl::VerifySha256Signature(*module_, text, signature, rsa_->Get()));
    EXPECT_TRUE(
        ossl::VerifySha256Signature(*module_, Bytes<cnt::array_t<char>>(text), signature, rsa_->Get()));
    EXPECT_EQ(ossl::SignSha256(*module_, Bytes<crypto::secure_array_t>(text), rsa_->Get()), signature)
        << "PKCS#1 v1.5 signatures are deterministic";

    std::string changed = text;
    changed[0] ^= 1;
    EXPECT_FALSE(ossl::VerifySha256Signature(*module_, changed, signature, rsa_->Get()));
}

TEST_F(EvpSignatures, EcSignatureHasItsOwnLengthAndVerifies) {
    const TestKey ec = TestKey::Ec();
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        const std::vector<unsigned char> signature =
            ossl::SignSha256(*module_, std::string("data"), ec.Get());
        EXPECT_TRUE(ossl::VerifySha256Signature(*module_, std::string("data"), signature, ec.Get()));
    }
}

TEST_F(EvpSignatures, NullKeysAreRefusedBeforeOpenSsl) {
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { ossl::SignSha256(*module_, std::string("x"), nullptr); }),
              "Signature key cannot be null");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] {
                  ossl::VerifySha256Signature(*module_, std::string("x"), {1, 2}, nullptr);
              }),
              "Verification key cannot be null");
}

}  // namespace
