// Keys and certificates made at test time with OpenSSL, for every test that needs a PKI: a CA
// and the leaves it issues, self-signed certificates, expired and not yet valid ones, optional
// CRL distribution points and OCSP addresses, in PEM and DER, and the CRLs a CA issues. Nothing here uses the
// system's own crypto classes, so their tests compare against an independent source.
//
//   test_support::TestCa ca("Kavor Test CA");
//   test_support::CertSpec spec;
//   spec.common_name = "server";
//   spec.dns_names = {"localhost"};
//   spec.extended_key_usage = "serverAuth";
//   const test_support::TestIdentity server = ca.IssueIdentity(spec);
//   server.cert.WritePem(folder.path() + "/cert.pem");
//   server.key.WritePrivatePem(folder.path() + "/key.pem");              // mode 0600
//   auto old = ca.Issue(test_support::TestKey::Ec(), test_support::CertSpec::Expired());
//
// Keys are P-256 unless RSA is asked for (RSA generation is slow under the sanitizers). Every
// certificate gets a serial of its own within the process. Failures throw std::runtime_error
// with OpenSSL's error text. Objects share their OpenSSL handles on copy and are read-only
// afterwards, so they may be used from several threads.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace test_support {

// A generated key pair.
class TestKey {
public:
    // RSA of `bits` bits.
    static TestKey Rsa(int bits = 2048);
    // EC on P-256.
    static TestKey Ec();

    // The handle, owned by the key.
    EVP_PKEY* Get() const { return key_.get(); }
    // A new reference for an owner that frees it (a holder taking over the handle).
    EVP_PKEY* NewReference() const;

    // PKCS#8 PEM, unencrypted / encrypted with AES-256-CBC under `password`.
    std::string PrivatePem() const;
    std::string EncryptedPrivatePem(const std::string& password) const;
    // SubjectPublicKeyInfo PEM / DER.
    std::string PublicPem() const;
    std::vector<unsigned char> PublicDer() const;
    // PrivatePem() into a new file of mode 0600.
    void WritePrivatePem(const std::string& path) const;

private:
    explicit TestKey(EVP_PKEY* key);
    std::shared_ptr<EVP_PKEY> key_;
};

// What a certificate is made of. The defaults give a version 3 leaf valid from an hour ago for
// 30 days, without optional extensions.
struct CertSpec {
    std::string common_name = "Kavor test";
    std::string organization = "Kavor tests";  // left out when empty
    // Validity, relative to the time the certificate is made.
    std::chrono::seconds not_before = -std::chrono::hours(1);
    std::chrono::seconds not_after = std::chrono::hours(24 * 30);
    // 0: the next serial of the process.
    long serial = 0;
    // 3, or 1 for a certificate without any extension (the fields below are then ignored).
    int version = 3;
    // basicConstraints CA:TRUE (critical) with keyUsage keyCertSign, cRLSign.
    bool ca = false;
    // subjectAltName entries.
    std::vector<std::string> dns_names;
    std::vector<std::string> ip_addresses;
    // keyUsage / extendedKeyUsage values in OpenSSL's configuration syntax ("digitalSignature",
    // "serverAuth,clientAuth"); empty: none (a CA gets its own key usage).
    std::string key_usage;
    std::string extended_key_usage;
    // crlDistributionPoints: one distribution point per URI, named by it.
    std::vector<std::string> crl_uris;
    // authorityInfoAccess "OCSP;URI:<uri>" entries.
    std::vector<std::string> ocsp_uris;
    // Any further extension as OpenSSL configuration text: name and value, for example
    // {"crlDistributionPoints", "DNS:crl.example"}, or a value naming a section of
    // `extension_sections` ("[dp]\nCRLissuer = dirName:issuer\n[issuer]\nCN = CRL issuer\n").
    std::vector<std::pair<std::string, std::string>> extensions;
    std::string extension_sections;

    // Valid until a day ago / from tomorrow on.
    static CertSpec Expired();
    static CertSpec NotYetValid();
};

class TestCert {
public:
    // The handle, owned by the certificate.
    X509* Get() const { return cert_.get(); }
    // A new reference for an owner that frees it.
    X509* NewReference() const;

    std::string Pem() const;
    std::vector<unsigned char> Der() const;
    // OpenSSL's one-line subject ("/O=Kavor tests/CN=leaf").
    std::string SubjectText() const;
    long Serial() const;
    // Pem() / Der() into a file (mode 0644).
    void WritePem(const std::string& path) const;
    void WriteDer(const std::string& path) const;

private:
    friend class TestCa;
    friend struct TestIdentity;
    explicit TestCert(X509* cert);
    std::shared_ptr<X509> cert_;
};

// A certificate and its key.
struct TestIdentity {
    TestKey key;
    TestCert cert;

    // A self-signed certificate of `spec` over `key`.
    static TestIdentity SelfSigned(const CertSpec& spec, const TestKey& key = TestKey::Ec());
};

// What a CRL is made of: the serials it lists as revoked and its update times, relative to the
// time the CRL is made. The defaults give an empty CRL issued an hour ago for a week.
struct CrlSpec {
    std::vector<long> revoked_serials;
    std::chrono::seconds last_update = -std::chrono::hours(1);
    std::chrono::seconds next_update = std::chrono::hours(24 * 7);
};

// A certificate authority: its self-signed (or issued) CA certificate and key.
class TestCa {
public:
    // A root CA named `common_name` (version 3, CA:TRUE, valid a year).
    explicit TestCa(const std::string& common_name = "Kavor Test CA", const TestKey& key = TestKey::Ec());

    const TestCert& Cert() const { return identity_.cert; }
    const TestKey& Key() const { return identity_.key; }
    const TestIdentity& Identity() const { return identity_; }

    // A certificate of `spec` for `subject_key`, issued and signed by this CA (with the
    // authority key identifier of the CA).
    TestCert Issue(const TestKey& subject_key, const CertSpec& spec) const;
    TestIdentity IssueIdentity(const CertSpec& spec, const TestKey& key = TestKey::Ec()) const;
    // An intermediate CA named `common_name`, issued by this one.
    TestCa IssueSubCa(const std::string& common_name, const TestKey& key = TestKey::Ec()) const;
    // The DER bytes of a version 2 CRL of `spec`, issued and signed by this CA (SHA-256).
    std::vector<unsigned char> IssueCrlDer(const CrlSpec& spec = CrlSpec()) const;

private:
    explicit TestCa(TestIdentity identity);
    TestIdentity identity_;
};

// The DER bytes of a PKCS#12 bundle of `cert` and, when given, `key`: no password unless one
// is given, both bags unencrypted, the MAC under the password (the empty one without it).
std::vector<unsigned char> MakePkcs12Der(const TestCert& cert, const TestKey* key,
                                         const std::string& password = "");

// Upper-case hex of the bytes, two digits per byte, no separators.
std::string ToHex(const unsigned char* data, size_t size);

}  // namespace test_support
