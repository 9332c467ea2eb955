#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/crypto/openssl/evp_key.h"
#include "CommonLib/crypto/openssl/ssl_exc.h"
#include "CommonLib/crypto/openssl/tests/run_program.h"
#include "CommonLib/errors/runtime_exc.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"
#include "tests/support/what_of.h"

namespace {

namespace ossl = crypto::openssl;
using ossl::CX509;
using test_support::CertSpec;
using test_support::TestCa;
using test_support::TestCert;
using test_support::TestKey;
using test_support::what_of;

// One CA for the whole suite: key generation is the slow part.
class X509Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ca_ = new TestCa("Kavor Test CA"); }
    static void TearDownTestSuite() {
        delete ca_;
        ca_ = nullptr;
    }
    static TestCert Leaf(CertSpec spec = CertSpec()) { return ca_->Issue(TestKey::Ec(), spec); }
    static boost::shared_ptr<CX509> Load(const TestCert& cert) { return CX509::CreateFromDer(cert.Der()); }
    static TestCa* ca_;
};
TestCa* X509Test::ca_ = nullptr;

// What `openssl x509 -fingerprint` prints after "=", without the colons.
std::string OpenSslFingerprint(const std::string& pem_path, const std::string& digest) {
    const auto run =
        test_support::RunProgram("openssl", {"x509", "-in", pem_path, "-noout", "-fingerprint", digest});
    EXPECT_EQ(run.exit_code, 0) << run.error;
    std::string text = run.output.substr(run.output.find('=') + 1);
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ':' || c == '\n'; }),
               text.end());
    return text;
}

TEST_F(X509Test, ThumbprintsEqualOpenSslsFingerprintsFromDerAndPem) {
    const TestCert leaf = Leaf();
    test_support::temp_folder_t folder("kavor x509");
    const std::string path = folder.path() + "/leaf cert.pem";
    leaf.WritePem(path);

    const auto from_der = CX509::CreateFromDer(leaf.Der());
    const auto from_pem = CX509::CreateFromPem(leaf.Pem());
    ASSERT_TRUE(from_pem);
    const std::string sha1 = OpenSslFingerprint(path, "-sha1");
    const std::string sha256 = OpenSslFingerprint(path, "-sha256");
    ASSERT_EQ(sha1.size(), 40u);
    ASSERT_EQ(sha256.size(), 64u);
    EXPECT_EQ(from_der->GetSha1Thumbprint(), sha1);
    EXPECT_EQ(from_pem->GetSha1Thumbprint(), sha1);
    EXPECT_EQ(from_der->GetSha256Thumbprint(), sha256);
    EXPECT_EQ(from_pem->GetSha256Thumbprint(), sha256);
}

TEST_F(X509Test, ConvertsBackToTheSameDerAndPem) {
    const TestCert leaf = Leaf();
    const auto cert = CX509::CreateFromPem(leaf.Pem());
    EXPECT_EQ(cert->ToDer(), leaf.Der());
    EXPECT_EQ(cert->ToPem(), leaf.Pem());

    // Only the first DER structure counts; the first PEM certificate of several.
    std::vector<unsigned char> padded = leaf.Der();
    padded.insert(padded.end(), {0x30, 0x03, 0x01, 0x01, 0xFF});
    EXPECT_EQ(CX509::CreateFromDer(padded)->ToDer(), leaf.Der());
    EXPECT_EQ(CX509::CreateFromPem(leaf.Pem() + ca_->Cert().Pem())->ToDer(), leaf.Der());
    EXPECT_FALSE(CX509::CreateFromPem(""));
}

TEST_F(X509Test, CopiesAreDeep) {
    const auto cert = Load(Leaf());
    const CX509 copy(*cert);
    EXPECT_NE(copy.GetX509(), cert->GetX509());
    EXPECT_EQ(copy.GetSha1Thumbprint(), cert->GetSha1Thumbprint());
    CX509 assigned;
    assigned = copy;
    assigned = assigned;
    EXPECT_EQ(assigned.ToDer(), cert->ToDer());
    EXPECT_EQ(CX509::CreateFromX509(cert->GetX509())->ToDer(), cert->ToDer());
}

TEST_F(X509Test, EmptyHolderAndBadInput) {
    const CX509 empty;
    EXPECT_EQ(empty.ToPem(), "");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { empty.ToDer(); }),
              "CX509 not contain raw certificate\nFailed to convert X509 certificate to DER format");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { empty.GetSha1Thumbprint(); }),
              "CX509 not contain raw certificate");
    EXPECT_EQ(
        what_of<exc::runtime_exc_t>([] { CX509::CreateFromPem("-----BEGIN CERTIFICATE-----\nAAAA\n"); }),
        "Reading PEM failed.\nFailed to convert PEM string to X509 certificate.");
    const std::string der = what_of<ossl::CSslExc>([] { CX509::CreateFromDer({0x30, 0x01}); });
    EXPECT_NE(der.find("\nd2i_X509 failed\nFailed to convert DER to X509 certificate."), std::string::npos)
        << der;
}

TEST_F(X509Test, NamesSerialAndVersion) {
    CertSpec spec;
    spec.common_name = "leaf";
    spec.serial = 0x1234;
    const auto leaf = Load(Leaf(spec));
    EXPECT_EQ(leaf->GetSubjectName(), "/O=Kavor tests/CN=leaf");
    EXPECT_EQ(leaf->GetIssuerName(), "/O=Kavor tests/CN=Kavor Test CA");
    EXPECT_EQ(leaf->GetSerialNumber(), "1234");
    spec.serial = -0x1234;
    EXPECT_EQ(Load(Leaf(spec))->GetSerialNumber(), "-1234");
    EXPECT_EQ(leaf->GetVersion(), 2);
    spec.version = 1;
    EXPECT_EQ(Load(Leaf(spec))->GetVersion(), 0);
}

TEST_F(X509Test, SelfIssuedComparesTheNameTextsOnly) {
    EXPECT_TRUE(Load(ca_->Cert())->IsSelfIssued());
    EXPECT_FALSE(Load(Leaf())->IsSelfIssued());
    CertSpec same_name;
    same_name.common_name = "Kavor Test CA";  // the CA's own name, signed by the CA's key
    EXPECT_TRUE(Load(Leaf(same_name))->IsSelfIssued());
}

TEST_F(X509Test, SignatureAndPublicKey) {
    const TestKey key = TestKey::Ec();
    CertSpec spec;
    spec.common_name = "signed leaf";
    const auto leaf = Load(ca_->Issue(key, spec));
    EXPECT_EQ(EVP_PKEY_eq(leaf->GetPublicKey()->GetKey(), key.Get()), 1);

    EXPECT_NO_THROW(leaf->VerifySignature(Load(ca_->Cert())->GetPublicKey()));
    const std::string text = what_of<ossl::CSslExc>([&] { leaf->VerifySignature(leaf->GetPublicKey()); });
    EXPECT_NE(text.find("\nFailed to verify signature for certificate [/O=Kavor tests/CN=signed leaf]\n"
                        "--tr:CX509: Failed to get public key."),
              std::string::npos)
        << text;
}

TEST_F(X509Test, CrlDistributionPoints) {
    const std::string ca_name = "/O=Kavor tests/CN=Kavor Test CA";
    const struct {
        const char* name;
        std::vector<std::string> uris;
        std::vector<std::pair<std::string, std::string>> extensions;
        std::string sections;
        std::vector<std::vector<std::string>> names;
        std::vector<std::vector<std::string>> issuers;
    } cases[] = {
        {"no extension", {}, {}, "", {}, {}},
        {"one URI", {"http://crl.example/ca.crl"}, {}, "", {{"http://crl.example/ca.crl"}}, {{}}},
        {"two points",
         {"http://a.example/1.crl", "ldap://b.example/2"},
         {},
         "",
         {{"http://a.example/1.crl"}, {"ldap://b.example/2"}},
         {{}, {}}},
        {"two URIs of one point",
         {},
         {{"crlDistributionPoints", "both"}},
         "[both]\nfullname = URI:http://a.example/1.crl,URI:ldap://b.example/2\n",
         {{"http://a.example/1.crl", "ldap://b.example/2"}},
         {{}}},
        {"only a CRL issuer",
         {},
         {{"crlDistributionPoints", "issuer_only"}},
         "[issuer_only]\nCRLissuer = URI:http://issuer.example\n",
         {{}},
         {{"http://issuer.example"}}},
        {"relative name",
         {},
         {{"crlDistributionPoints", "relative"}},
         "[relative]\nrelativename = rdn\n[rdn]\nCN = crl\n",
         {{ca_name + "/CN=crl"}},
         {{}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CertSpec spec;
        spec.crl_uris = c.uris;
        spec.extensions = c.extensions;
        spec.extension_sections = c.sections;
        const auto points = Load(Leaf(spec))->GetCrlDistributionPoints();
        ASSERT_EQ(points.size(), c.names.size());
        for (size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(points[i].GetNames(), c.names[i]);
            EXPECT_EQ(points[i].GetCrlIssuers(), c.issuers[i]);
        }
    }
}

TEST_F(X509Test, CrlDistributionPointWithADnsNameFails) {
    CertSpec spec;
    spec.common_name = "dns point";
    spec.extensions = {{"crlDistributionPoints", "DNS:crl.example"}};
    const auto leaf = Load(Leaf(spec));
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { leaf->GetCrlDistributionPoints(); }),
              "Unsupported general name type: 2\n"
              "--tr:Failed to convert general name\n"
              "--tr:Failed to convert general names\n"
              "--tr:Failed to find crl distribution points in cert: /O=Kavor tests/CN=dns point ");
}

TEST_F(X509Test, OcspUrls) {
    EXPECT_TRUE(Load(Leaf())->GetOcspUrls().empty());
    CertSpec spec;
    spec.ocsp_uris = {"http://ocsp.example/a", "http://ocsp.example/b"};
    EXPECT_EQ(Load(Leaf(spec))->GetOcspUrls(), spec.ocsp_uris);
}

}  // namespace
