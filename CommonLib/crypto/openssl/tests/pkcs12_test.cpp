#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/crypto/openssl/pkcs12.h"
#include "CommonLib/crypto/openssl/ssl_exc.h"
#include "CommonLib/crypto/openssl/tests/run_program.h"
#include "CommonLib/errors/runtime_exc.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"
#include "tests/support/what_of.h"

namespace {

namespace ossl = crypto::openssl;
using ossl::CPkcs12;
using test_support::TestIdentity;
using test_support::what_of;

class Pkcs12 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        identity_ = new TestIdentity(TestIdentity::SelfSigned(test_support::CertSpec()));
    }
    static void TearDownTestSuite() {
        delete identity_;
        identity_ = nullptr;
    }

    static boost::shared_ptr<ossl::CX509> Cert() { return ossl::CX509::CreateFromDer(identity_->cert.Der()); }
    static boost::shared_ptr<ossl::CEvpPrivateKey> Key() {
        return boost::make_shared<ossl::CEvpPrivateKey>(identity_->key.NewReference());
    }
    static void ExpectIdentity(const boost::shared_ptr<CPkcs12>& bundle) {
        ASSERT_TRUE(bundle);
        EXPECT_EQ(bundle->GetCertificate()->GetSha1Thumbprint(), Cert()->GetSha1Thumbprint());
        EXPECT_EQ(EVP_PKEY_eq(bundle->GetPrivateKey()->GetKey(), identity_->key.Get()), 1);
    }
    static void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    test_support::temp_folder_t folder_{"kavor pkcs12"};
    static TestIdentity* identity_;
};
TestIdentity* Pkcs12::identity_ = nullptr;

TEST_F(Pkcs12, DerReadsBackWithoutPasswordHereAndInTheOpenSslCommand) {
    const CPkcs12 bundle(Cert(), Key());
    const std::vector<unsigned char> der = bundle.ToDer();
    ExpectIdentity(CPkcs12::FromDer(der, ""));

    const std::string path = folder_.path() + "/cert.p12";
    WriteBytes(path, der);
    ExpectIdentity(CPkcs12::FromFile(path, ""));
    const auto run =
        test_support::RunProgram("openssl", {"pkcs12", "-in", path, "-passin", "pass:", "-nodes"});
    EXPECT_EQ(run.exit_code, 0) << run.error;
    EXPECT_NE(run.output.find(identity_->cert.Pem()), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("-----BEGIN PRIVATE KEY-----"), std::string::npos) << run.output;
}

TEST_F(Pkcs12, BundleWithoutKeyIsRefused) {
    const CPkcs12 bundle(Cert(), nullptr);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { CPkcs12::FromDer(bundle.ToDer(), ""); }),
              "No private key found\nFailed to parse Pkcs12 from der");
    const std::string path = folder_.path() + "/no key.p12";
    WriteBytes(path, bundle.ToDer());
    const std::string text = what_of<ossl::CSslExc>([&] { CPkcs12::FromFile(path, ""); });
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), "PKCS12_parse failed");
}

TEST_F(Pkcs12, PasswordProtectedBundles) {
    // Protected with the legacy algorithms, as older tools export; read through the legacy provider.
    const std::string cert_path = folder_.path() + "/cert.pem";
    const std::string key_path = folder_.path() + "/key.pem";
    const std::string legacy_path = folder_.path() + "/legacy.p12";
    identity_->cert.WritePem(cert_path);
    identity_->key.WritePrivatePem(key_path);
    const auto run =
        test_support::RunProgram("openssl", {"pkcs12", "-export", "-legacy", "-in", cert_path, "-inkey",
                                             key_path, "-passout", "pass:pass word", "-out", legacy_path});
    ASSERT_EQ(run.exit_code, 0) << run.error;
    std::ifstream in(legacy_path, std::ios::binary);
    const std::vector<unsigned char> legacy((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
    ExpectIdentity(CPkcs12::FromDer(legacy, "pass word"));
    ExpectIdentity(CPkcs12::FromFile(legacy_path, "pass word"));

    const std::vector<unsigned char> modern =
        test_support::MakePkcs12Der(identity_->cert, &identity_->key, "pw");
    ExpectIdentity(CPkcs12::FromDer(modern, "pw"));
    const std::string wrong = what_of<ossl::CSslExc>([&] { CPkcs12::FromDer(modern, "other"); });
    EXPECT_NE(wrong.find("\nPKCS12_parse failed\nFailed to parse Pkcs12 from der"), std::string::npos)
        << wrong;
}

TEST_F(Pkcs12, UnreadableInput) {
    const std::string garbage = what_of<ossl::CSslExc>([] { CPkcs12::FromDer({0x30, 0x02, 0x01}, ""); });
    EXPECT_NE(garbage.find("\nd2i_PKCS12 failed\nFailed to parse Pkcs12 from der"), std::string::npos)
        << garbage;

    const std::string missing = folder_.path() + "/missing.p12";
    const std::string text = what_of<ossl::CSslExc>([&] { CPkcs12::FromFile(missing, ""); });
    EXPECT_EQ(text.substr(text.find('\n') + 1), "Unable to open PKCS12 file " + missing);
    const std::string not_pkcs12 = folder_.path() + "/cert.pem";
    identity_->cert.WritePem(not_pkcs12);
    const std::string read = what_of<ossl::CSslExc>([&] { CPkcs12::FromFile(not_pkcs12, ""); });
    EXPECT_EQ(read.substr(read.rfind('\n') + 1), "Unable to read PKCS12 file " + not_pkcs12);
}

}  // namespace
