// Certificate ids, PEM sets and the pieces verifiers share, on certificates made at test time.
#include <memory>
#include <string>
#include <vector>

#include <openssl/ocsp.h>
#include <openssl/x509_vfy.h>

#include <gtest/gtest.h>

#include "CommonLib/crypto/openssl/cert_id.h"
#include "CommonLib/crypto/openssl/cert_verifier_store.h"
#include "CommonLib/crypto/openssl/cert_verifyer.h"
#include "CommonLib/crypto/openssl/ssl_pem_set.h"
#include "CommonLib/crypto/openssl/ssl_verify_exc.h"
#include "CommonLib/crypto/openssl/tests/tls_test_support.h"
#include "CommonLib/files/base64_conversion.h"
#include "tests/support/test_certificates.h"
#include "tests/support/what_of.h"

namespace {

namespace ossl = crypto::openssl;
using test_support::what_of;

boost::shared_ptr<ossl::CCertId> IdOf(const test_support::TestCert& leaf,
                                      const test_support::TestCert& issuer) {
    return ossl::CreateCertId(OCSP_cert_to_id(nullptr, leaf.Get(), issuer.Get()));
}

TEST(CertId, IdsOfOneCertificateAreEqualAndShareAStoreEntry) {
    const auto& pki = test_support::pki();
    const auto first = IdOf(pki.server.cert, pki.ca.Cert());
    const auto second = IdOf(pki.server.cert, pki.ca.Cert());
    const auto other = IdOf(pki.client.cert, pki.ca.Cert());
    ASSERT_NE(first->Get(), second->Get());
    EXPECT_TRUE(ossl::CCertId::Equals(first->Get(), second->Get()));
    EXPECT_FALSE(ossl::CCertId::NotEquals(first->Get(), second->Get()));
    EXPECT_FALSE(ossl::CCertId::Less(first, second));
    EXPECT_FALSE(ossl::CCertId::Less(second, first));
    EXPECT_TRUE(ossl::CCertId::NotEquals(first->Get(), other->Get()));
    EXPECT_NE(ossl::CCertId::Less(first, other), ossl::CCertId::Less(other, first));

    ossl::CCertVerifierStore store;
    EXPECT_EQ(store.GetStatus(first), 0);
    store.SetStatus(first, 1);
    store.SetStatus(other, 2);
    EXPECT_EQ(store.GetStatus(second), 1);
    store.SetStatus(second, 2);
    EXPECT_EQ(store.GetStatus(first), 2);
    EXPECT_EQ(store.GetStatus(ossl::CreateCertIdCopy(other->Get())), 2);
}

TEST(CertId, ReleasedIdBelongsToTheCaller) {
    const auto& pki = test_support::pki();
    const auto holder = IdOf(pki.server.cert, pki.ca.Cert());
    OCSP_CERTID* id = holder->Release();
    EXPECT_EQ(holder->Get(), nullptr);
    const auto copy = ossl::CreateCertIdCopy(id);
    EXPECT_TRUE(ossl::CCertId::Equals(copy->Get(), id));
    OCSP_CERTID_free(id);
}

TEST(SslPemSet, CarriesThePemAsBase64AndIsNamedByItsCertificate) {
    const auto& pki = test_support::pki();
    const std::string pem = pki.server.cert.Pem() + pki.server.key.PrivatePem();
    const auto set = crypto::CSslPemSet::FromBase64(util::to_base64(pem));
    EXPECT_EQ(set->GetPem(), pem);
    EXPECT_EQ(set->ToBase64(), util::to_base64(pem));

    // The same certificate with another key, the key first: the same id.
    const auto other_key =
        crypto::CSslPemSet::FromPem(test_support::TestKey::Ec().PrivatePem() + pki.server.cert.Pem());
    ASSERT_EQ(set->GetId().size(), 40u);
    EXPECT_EQ(set->GetId(), other_key->GetId());
    EXPECT_NE(set->GetId(), crypto::CSslPemSet::FromPem(pki.client.cert.Pem())->GetId());
}

TEST(SslPemSet, RefusesEmptyTexts) {
    EXPECT_EQ(what_of([] { crypto::CSslPemSet::FromBase64(""); }),
              "Failed to get TLS PemSet from base64: base64 string is empty");
    EXPECT_EQ(what_of([] { crypto::CSslPemSet::FromBase64("===="); }),
              "Failed to get TLS PemSet from base64: base64 string is not valid");
    EXPECT_EQ(what_of([] { crypto::CSslPemSet::FromPem(""); }),
              "Failed to get TLS PemSet from base64: base64 string is not valid");
}

TEST(VerifyErrors, ToleranceSwitchesAddTheirErrors) {
    EXPECT_EQ(ossl::MakeToleratedVerifyErrors({false, true, true}),
              (std::vector<int>{0, 2, 19, 18, 20, 10, 62}));
    EXPECT_EQ(ossl::MakeToleratedVerifyErrors({true, false, false}), (std::vector<int>{0, 2, 19, 18}));
    const auto strict = ossl::MakeToleratedVerifyErrors({true, false, false});
    EXPECT_TRUE(ossl::IsVerifyErrorTolerated(strict, ossl::CSslVerifyExc(19, 1, "")));
    EXPECT_TRUE(ossl::IsVerifyErrorNotTolerated(strict, ossl::CSslVerifyExc(10, 0, "")));
    EXPECT_EQ(ossl::VerifyErrorToText(10), "Certificate has expired");
    EXPECT_EQ(ossl::VerifyErrorToText(0), "Ok");
}

TEST(SslVerifyExc, TakesErrorDepthAndSubjectFromTheStoreContext) {
    const auto& pki = test_support::pki();
    const test_support::TestCa intermediate = pki.ca.IssueSubCa("Kavor Intermediate");
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(),
                                                                            &X509_STORE_CTX_free);
    ASSERT_EQ(X509_STORE_CTX_init(context.get(), store.get(), pki.server.cert.Get(), nullptr), 1);
    // As a verification that found the intermediate expired leaves it.
    X509_STORE_CTX_set_current_cert(context.get(), intermediate.Cert().Get());
    X509_STORE_CTX_set_error_depth(context.get(), 1);
    X509_STORE_CTX_set_error(context.get(), X509_V_ERR_CERT_HAS_EXPIRED);

    const ossl::CSslVerifyExc error(context.get());
    EXPECT_EQ(error.GetError(), X509_V_ERR_CERT_HAS_EXPIRED);
    EXPECT_EQ(error.GetDepth(), 1);
    EXPECT_EQ(error.GetSubject(), intermediate.Cert().SubjectText());
    EXPECT_STREQ(error.what(), "Certificate has expired");

    const auto copy = error.clone();
    const auto* typed = dynamic_cast<ossl::CSslVerifyExc*>(copy.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->GetDepth(), 1);
    EXPECT_EQ(typed->GetSubject(), intermediate.Cert().SubjectText());
    EXPECT_EQ(what_of<ossl::CSslVerifyExc>([&] { copy->raise(); }), "Certificate has expired");

    const ossl::CSslVerifyExc none;
    EXPECT_EQ(none.GetError(), 0);
    EXPECT_STREQ(none.what(), "Ok");
}

TEST(CertCrawler, FailsBeforeAnythingWasCrawled) {
    EXPECT_EQ(what_of([] { ossl::CCertCrawler().GetCertificate(); }), "CCertCrawler: Cert wasn't crawled");
}

}  // namespace
