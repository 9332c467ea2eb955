/*
 * Checks the certificate helpers against OpenSSL itself rather than against their own accessors
 * alone. Certificates issued by a test CA go through a real chain verification, and DER output is
 * parsed back and compared or its signature checked. Validity times, serials, revocation lists and
 * a malformed extension are each covered.
 */
#include <memory>
#include <string>

#include <openssl/x509_vfy.h>

#include <gtest/gtest.h>

#include "tests/support/test_certificates.h"

namespace {

using test_support::CertSpec;
using test_support::TestCa;
using test_support::TestCert;
using test_support::TestKey;

// OpenSSL's own verdict on `leaf` with `root` trusted and `intermediate` (may be null) offered.
int Verify(const TestCert& leaf, const TestCert& root, const TestCert* intermediate = nullptr) {
    const std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
    X509_STORE_add_cert(store.get(), root.Get());
    // The deleter frees the stack but not its certificates: sk_X509_push takes no reference, so
    // the intermediate still belongs to the caller.
    const std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> chain(
        sk_X509_new_null(), [](STACK_OF(X509) * s) { sk_X509_free(s); });
    if (intermediate != nullptr) {
        sk_X509_push(chain.get(), intermediate->Get());
    }
    // Declared after the store and the chain, so it is destroyed before them; the context uses
    // both without owning them.
    const std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(),
                                                                              &X509_STORE_CTX_free);
    X509_STORE_CTX_init(ctx.get(), store.get(), leaf.Get(), chain.get());
    // Returns X509_V_OK or the error code, so that a test can tell why a chain was refused.
    return X509_verify_cert(ctx.get()) == 1 ? X509_V_OK : X509_STORE_CTX_get_error(ctx.get());
}

TEST(TestCertificates, ValidityShapesAreWhatOpenSslSees) {
    const TestCa ca("Fixture CA");
    const TestCa sub = ca.IssueSubCa("Fixture sub CA");
    const TestCert leaf = sub.Issue(TestKey::Ec(), CertSpec());
    EXPECT_EQ(Verify(leaf, ca.Cert(), &sub.Cert()), X509_V_OK);
    // The same leaf without the sub CA: its issuer is not the trusted root, so the chain cannot be
    // built.
    EXPECT_EQ(Verify(leaf, ca.Cert()), X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
    EXPECT_EQ(Verify(ca.Issue(TestKey::Ec(), CertSpec::Expired()), ca.Cert()), X509_V_ERR_CERT_HAS_EXPIRED);
    EXPECT_EQ(Verify(ca.Issue(TestKey::Ec(), CertSpec::NotYetValid()), ca.Cert()),
              X509_V_ERR_CERT_NOT_YET_VALID);
    const auto self = test_support::TestIdentity::SelfSigned(CertSpec());
    EXPECT_EQ(Verify(self.cert, ca.Cert()), X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);
    // The same self-signed certificate passes once it is itself the trusted root.
    EXPECT_EQ(Verify(self.cert, self.cert), X509_V_OK);
}

TEST(TestCertificates, SerialsAreUniqueAndFormsRoundTrip) {
    const TestCa ca;
    const TestCert a = ca.Issue(TestKey::Ec(), CertSpec());
    const TestCert b = ca.Issue(TestKey::Ec(), CertSpec());
    EXPECT_NE(a.Serial(), b.Serial());
    CertSpec fixed;
    fixed.serial = 77;
    EXPECT_EQ(ca.Issue(TestKey::Ec(), fixed).Serial(), 77);

    const std::vector<unsigned char> der = a.Der();
    // d2i_X509 moves the pointer it is given past the parsed bytes, hence a separate variable
    // instead of the vector's own pointer.
    const unsigned char* p = der.data();
    const std::unique_ptr<X509, decltype(&X509_free)> parsed(
        d2i_X509(nullptr, &p, static_cast<long>(der.size())), &X509_free);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(X509_cmp(parsed.get(), a.Get()), 0);
    EXPECT_EQ(a.Pem().rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u);
    EXPECT_EQ(a.SubjectText(), "/O=Kavor tests/CN=Kavor test");
}

TEST(TestCertificates, CaIssuesSignedCrlsListingTheRevokedSerials) {
    const TestCa ca("CRL CA");
    test_support::CrlSpec spec;
    spec.revoked_serials = {7, 1234567};
    spec.last_update = -std::chrono::hours(48);
    const std::vector<unsigned char> der = ca.IssueCrlDer(spec);
    const unsigned char* p = der.data();
    const std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)> crl(
        d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size())), &X509_CRL_free);
    ASSERT_TRUE(crl);
    // The signature is checked with the CA's key, and the issuer name must equal the CA's subject,
    // which is how a verifier matches a list to its CA.
    EXPECT_EQ(X509_CRL_verify(crl.get(), ca.Key().Get()), 1);
    EXPECT_EQ(X509_NAME_cmp(X509_CRL_get_issuer(crl.get()), X509_get_subject_name(ca.Cert().Get())), 0);
    ASSERT_EQ(sk_X509_REVOKED_num(X509_CRL_get_REVOKED(crl.get())), 2);
    EXPECT_EQ(ASN1_INTEGER_get(
                  X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(X509_CRL_get_REVOKED(crl.get()), 0))),
              7);
    // Issued two days ago, due a week from now.
    const time_t now = time(nullptr);
    // The bounds leave hours of slack around the expected times, so a slow run does not matter: 48
    // hours ago is before 36 hours ago, and seven days ahead is after six.
    time_t day_and_half_ago = now - 36 * 3600;
    time_t six_days_ahead = now + 6 * 24 * 3600;
    // X509_cmp_time gives -1 for a time at or before the bound, 1 for a later one and 0 on error,
    // so an unreadable time fails both checks.
    EXPECT_EQ(X509_cmp_time(X509_CRL_get0_lastUpdate(crl.get()), &day_and_half_ago), -1);
    EXPECT_EQ(X509_cmp_time(X509_CRL_get0_nextUpdate(crl.get()), &six_days_ahead), 1);
}

TEST(TestCertificates, BadExtensionTextIsReported) {
    CertSpec spec;
    // The value has no URI: prefix, so OpenSSL reads it as the name of a configuration section,
    // and the failure has to surface as an exception.
    spec.extensions = {{"crlDistributionPoints", "no_such_section"}};
    EXPECT_THROW(test_support::TestIdentity::SelfSigned(spec), std::runtime_error);
}

}  // namespace
