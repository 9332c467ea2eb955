/*
 * Builds keys, X.509 certificates, CRLs and PKCS#12 bundles in memory with OpenSSL and hands them
 * out as objects, PEM text, DER bytes or files. Certificates, self-signed or issued by a CA, are
 * made by MakeCertificate, which fills the fields from a CertSpec, adds the extensions and signs
 * last. A TestCa holds a key with its certificate and lends both to the certificates and CRLs it
 * issues, so a chain grows by issuing one CA from another. OpenSSL failures go through Check or
 * Fail, which throw with the queued error texts. The serial counter is the one piece of mutable
 * state shared between calls.
 */
#include "tests/support/test_certificates.h"

#include <atomic>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/conf.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>

namespace test_support {

namespace {

using bio_ptr_t = std::unique_ptr<BIO, decltype(&BIO_free)>;

// The OpenSSL error queue as text, emptied.
[[noreturn]] void Fail(const std::string& what) {
    // The texts follow `what` one per line, oldest first. Draining the queue to 0 keeps these
    // errors from turning up in the message of a later, unrelated failure.
    std::string text = what;
    unsigned long code = 0;
    while ((code = ERR_get_error()) != 0) {
        char buffer[256] = {};
        ERR_error_string_n(code, buffer, sizeof(buffer));
        text += "\n";
        text += buffer;
    }
    throw std::runtime_error(text);
}

// Success is any positive result, not just 1, because X509_sign and the i2d functions return a
// size. Both 0 and negative values throw. Callers with a pointer result pass `pointer != nullptr`,
// which arrives as 1 or 0.
void Check(int result, const std::string& what) {
    if (result <= 0) {
        Fail(what);
    }
}

// The DER bytes that `encode` (an OpenSSL i2d function) makes of `object`; `what` names its failure.
template <typename Encode, typename Object>
std::vector<unsigned char> DerBytes(Encode encode, Object* object, const std::string& what) {
    // With a null output pointer the i2d function allocates the buffer itself, and it has to be
    // released with OPENSSL_free.
    unsigned char* der = nullptr;
    const int length = encode(object, &der);
    // Must come before the copy: on failure `length` is 0 or negative and `der` holds no usable
    // buffer.
    Check(length, what);
    std::vector<unsigned char> bytes(der, der + length);
    OPENSSL_free(der);
    return bytes;
}

bio_ptr_t NewMemoryBio() {
    bio_ptr_t bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio) {
        Fail("BIO_new");
    }
    return bio;
}

// Copies the text out, since the pointer leads into memory that the BIO owns and frees. The length
// is taken from the BIO because that memory has no terminating zero to rely on.
std::string BioText(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(length));
}

// `mode`, less the umask, counts only when the file is created here; a file that already exists is
// emptied and keeps its permissions. Size 0 leaves an empty file.
void WriteFile(const std::string& path, const void* data, size_t size, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        throw std::runtime_error("cannot create " + path);
    }
    const auto* bytes = static_cast<const char*>(data);
    size_t written = 0;
    while (written < size) {
        // One write may take fewer bytes than asked, so the loop goes on from the first byte not
        // yet written.
        const ssize_t n = ::write(fd, bytes + written, size - written);
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot write " + path);
        }
        written += static_cast<size_t>(n);
    }
    ::close(fd);
}

// Gives 4096, 4097 and so on, with no repeats within the process even across threads. Serials set
// explicitly in a spec do not pass through this counter and may coincide with one it gives.
long NextSerial() {
    static std::atomic<long> serial{0x1000};
    return serial.fetch_add(1);
}

// Puts the prefix before each item, not once in front: {"a", "b"} with "DNS:" gives "DNS:a,DNS:b".
// An empty list gives "", which callers take as a sign to leave the extension out.
std::string Join(const std::vector<std::string>& items, const std::string& prefix) {
    std::string text;
    for (const std::string& item : items) {
        text += (text.empty() ? "" : ",") + prefix + item;
    }
    return text;
}

// The extension lines of `spec` in configuration syntax, in the order they are added.
std::vector<std::pair<std::string, std::string>> ExtensionLines(const CertSpec& spec) {
    std::vector<std::pair<std::string, std::string>> lines;
    lines.emplace_back("basicConstraints", spec.ca ? "critical,CA:TRUE" : "CA:FALSE");
    // A usage given in the spec replaces the CA default altogether, so a CA with its own key_usage
    // needs keyCertSign in it to be accepted as an issuer. A certificate that is no CA and names
    // no usage gets no keyUsage extension.
    if (!spec.key_usage.empty()) {
        lines.emplace_back("keyUsage", spec.key_usage);
    } else if (spec.ca) {
        lines.emplace_back("keyUsage", "critical,keyCertSign,cRLSign");
    }
    if (!spec.extended_key_usage.empty()) {
        lines.emplace_back("extendedKeyUsage", spec.extended_key_usage);
    }
    // The subject identifier has to precede the authority one. In a self-signed certificate the
    // issuer is the certificate itself, and "keyid:always" fails unless the identifier can already
    // be read from it.
    lines.emplace_back("subjectKeyIdentifier", "hash");
    lines.emplace_back("authorityKeyIdentifier", "keyid:always");
    std::string names = Join(spec.dns_names, "DNS:");
    const std::string ips = Join(spec.ip_addresses, "IP:");
    if (!ips.empty()) {
        names += (names.empty() ? "" : ",") + ips;
    }
    if (!names.empty()) {
        lines.emplace_back("subjectAltName", names);
    }
    if (!spec.crl_uris.empty()) {
        lines.emplace_back("crlDistributionPoints", Join(spec.crl_uris, "URI:"));
    }
    if (!spec.ocsp_uris.empty()) {
        lines.emplace_back("authorityInfoAccess", Join(spec.ocsp_uris, "OCSP;URI:"));
    }
    // The spec's own lines come last and are appended, not merged: a name already produced above
    // ends up in the certificate twice.
    lines.insert(lines.end(), spec.extensions.begin(), spec.extensions.end());
    return lines;
}

// Parses each line and appends the result to `cert`. The public key must already be set, because
// the "hash" subject identifier is a digest of it. For a self-signed certificate `issuer` is
// `cert` itself.
void AddExtensions(X509* cert, X509* issuer, const CertSpec& spec) {
    const std::unique_ptr<CONF, decltype(&NCONF_free)> conf(NCONF_new(nullptr), &NCONF_free);
    if (!conf) {
        Fail("NCONF_new");
    }
    // The sections hold what an extension value refers to by "@name", for values too structured
    // for one line.
    if (!spec.extension_sections.empty()) {
        const bio_ptr_t bio(
            BIO_new_mem_buf(spec.extension_sections.data(), static_cast<int>(spec.extension_sections.size())),
            &BIO_free);
        long bad_line = 0;
        Check(bio ? NCONF_load_bio(conf.get(), bio.get(), &bad_line) : 0,
              "extension sections, line " + std::to_string(bad_line));
    }
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    // Without the configuration in the context, a value that points to a section could not be
    // resolved.
    X509V3_set_nconf(&ctx, conf.get());
    for (const auto& line : ExtensionLines(spec)) {
        X509_EXTENSION* extension =
            X509V3_EXT_nconf(conf.get(), &ctx, line.first.c_str(), line.second.c_str());
        if (extension == nullptr) {
            Fail("extension " + line.first + " = " + line.second);
        }
        // X509_add_ext stores a copy, so the extension is freed here in either case, and before
        // the check so that a throw does not leak it. Position -1 appends, which keeps the order
        // of the lines.
        const int added = X509_add_ext(cert, extension, -1);
        X509_EXTENSION_free(extension);
        Check(added, "X509_add_ext " + line.first);
    }
}

// The organization goes in before the common name, so the subject reads "/O=.../CN=...". An empty
// organization leaves out its entry, while the common name is added unconditionally. Length -1
// makes OpenSSL measure the string up to its terminating zero.
void SetName(X509_NAME* name, const CertSpec& spec) {
    if (!spec.organization.empty()) {
        Check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                                         reinterpret_cast<const unsigned char*>(spec.organization.c_str()),
                                         -1, -1, 0),
              "organization");
    }
    Check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(spec.common_name.c_str()), -1, -1,
                                     0),
          "common name");
}

// A certificate of `spec` over `subject_key`, issued by `issuer` (null: self-signed) and signed
// with `signing_key`.
X509* MakeCertificate(const CertSpec& spec, EVP_PKEY* subject_key, X509* issuer, EVP_PKEY* signing_key) {
    // Owned here until the release at the end, so a failing step frees the half-made certificate.
    // After that the raw pointer belongs to the caller, which wraps it in a TestCert.
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
    if (!cert) {
        Fail("X509_new");
    }
    // Only 1 selects version 1; any other number in the spec gives a version 3 certificate.
    Check(X509_set_version(cert.get(), spec.version == 1 ? X509_VERSION_1 : X509_VERSION_3), "version");
    // Serial 0 in the spec means "take the next one from the counter", so a certificate with
    // serial 0 cannot be requested.
    Check(ASN1_INTEGER_set_int64(X509_get_serialNumber(cert.get()),
                                 spec.serial != 0 ? spec.serial : NextSerial()),
          "serial");
    // The count is used as seconds from now and may be negative: -172800 starts the validity 48
    // hours ago.
    Check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), static_cast<long>(spec.not_before.count())) !=
              nullptr,
          "not before");
    Check(
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(spec.not_after.count())) != nullptr,
        "not after");
    // The subject has to be complete before the issuer name is set, since a self-signed
    // certificate copies its issuer from it.
    SetName(X509_get_subject_name(cert.get()), spec);
    Check(X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer)
                                                             : X509_get_subject_name(cert.get())),
          "issuer name");
    Check(X509_set_pubkey(cert.get(), subject_key), "public key");
    // Version 1 has no room for extensions, so for such a certificate the spec's ca flag, usages,
    // alternative names and URIs have no effect.
    if (spec.version != 1) {
        AddExtensions(cert.get(), issuer != nullptr ? issuer : cert.get(), spec);
    }
    // Signing comes last because the signature covers all the fields above; a later change would
    // invalidate it.
    Check(X509_sign(cert.get(), signing_key, EVP_sha256()), "X509_sign");
    return cert.release();
}

}  // namespace

// ---- TestKey ---------------------------------------------------------------------------------

TestKey::TestKey(EVP_PKEY* key) : key_(key, &EVP_PKEY_free) {
    // The generators pass their result in unchecked, so a failed generation surfaces here, with
    // OpenSSL's reason still in the queue.
    if (key == nullptr) {
        Fail("key generation");
    }
}

TestKey TestKey::Rsa(int bits) {
    return TestKey(EVP_RSA_gen(static_cast<unsigned int>(bits)));
}

TestKey TestKey::Ec() {
    return TestKey(EVP_EC_gen("P-256"));
}

// Returns the same key with its reference count raised, for an API that takes ownership. The
// caller must see that EVP_PKEY_free is called once for each call.
EVP_PKEY* TestKey::NewReference() const {
    Check(EVP_PKEY_up_ref(key_.get()), "EVP_PKEY_up_ref");
    return key_.get();
}

std::string TestKey::PrivatePem() const {
    const bio_ptr_t bio = NewMemoryBio();
    // No cipher and no password callback: the key is written unencrypted.
    Check(PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr),
          "private PEM");
    return BioText(bio.get());
}

std::string TestKey::EncryptedPrivatePem(const std::string& password) const {
    const bio_ptr_t bio = NewMemoryBio();
    // The password is passed with its length, so it may contain zero bytes. The output is an
    // encrypted PKCS#8 block, unlike that of PrivatePem.
    Check(PEM_write_bio_PKCS8PrivateKey(bio.get(), key_.get(), EVP_aes_256_cbc(), password.data(),
                                        static_cast<int>(password.size()), nullptr, nullptr),
          "encrypted private PEM");
    return BioText(bio.get());
}

std::string TestKey::PublicPem() const {
    const bio_ptr_t bio = NewMemoryBio();
    Check(PEM_write_bio_PUBKEY(bio.get(), key_.get()), "public PEM");
    return BioText(bio.get());
}

std::vector<unsigned char> TestKey::PublicDer() const {
    return DerBytes(i2d_PUBKEY, key_.get(), "public DER");
}

void TestKey::WritePrivatePem(const std::string& path) const {
    const std::string pem = PrivatePem();
    WriteFile(path, pem.data(), pem.size(), 0600);
}

// ---- CertSpec --------------------------------------------------------------------------------

CertSpec CertSpec::Expired() {
    CertSpec spec;
    spec.common_name = "Kavor expired";
    // Both ends lie in the past but in the right order, so the period is well formed and has been
    // over for a day.
    spec.not_before = -std::chrono::hours(48);
    spec.not_after = -std::chrono::hours(24);
    return spec;
}

CertSpec CertSpec::NotYetValid() {
    CertSpec spec;
    spec.common_name = "Kavor not yet valid";
    // The mirror case of Expired: a well-formed period that begins a day from now.
    spec.not_before = std::chrono::hours(24);
    spec.not_after = std::chrono::hours(48);
    return spec;
}

// ---- TestCert --------------------------------------------------------------------------------

TestCert::TestCert(X509* cert) : cert_(cert, &X509_free) {}

// The caller owns the added reference and gives it up with X509_free; the certificate itself is
// shared, not copied.
X509* TestCert::NewReference() const {
    Check(X509_up_ref(cert_.get()), "X509_up_ref");
    return cert_.get();
}

std::string TestCert::Pem() const {
    const bio_ptr_t bio = NewMemoryBio();
    Check(PEM_write_bio_X509(bio.get(), cert_.get()), "certificate PEM");
    return BioText(bio.get());
}

std::vector<unsigned char> TestCert::Der() const {
    return DerBytes(i2d_X509, cert_.get(), "certificate DER");
}

std::string TestCert::SubjectText() const {
    // A null buffer makes OpenSSL allocate the text, in the one-line form "/O=Acme/CN=host".
    char* text = X509_NAME_oneline(X509_get_subject_name(cert_.get()), nullptr, 0);
    if (text == nullptr) {
        Fail("X509_NAME_oneline");
    }
    std::string result(text);
    OPENSSL_free(text);
    return result;
}

long TestCert::Serial() const {
    int64_t serial = 0;
    // The conversion fails, and so throws, for a serial that does not fit in 64 signed bits.
    Check(ASN1_INTEGER_get_int64(&serial, X509_get0_serialNumber(cert_.get())), "serial");
    return static_cast<long>(serial);
}

void TestCert::WritePem(const std::string& path) const {
    const std::string pem = Pem();
    WriteFile(path, pem.data(), pem.size(), 0644);
}

void TestCert::WriteDer(const std::string& path) const {
    const std::vector<unsigned char> der = Der();
    WriteFile(path, der.data(), der.size(), 0644);
}

// ---- TestIdentity and TestCa -----------------------------------------------------------------

TestIdentity TestIdentity::SelfSigned(const CertSpec& spec, const TestKey& key) {
    // The same key is both subject and signer, and the null issuer makes the certificate name
    // itself as issuer.
    return TestIdentity{key, TestCert(MakeCertificate(spec, key.Get(), nullptr, key.Get()))};
}

TestCa::TestCa(const std::string& common_name, const TestKey& key)
    : identity_([&] {
          // A lambda builds the spec because identity_ must be initialized before the constructor
          // body runs.
          CertSpec spec;
          spec.common_name = common_name;
          spec.ca = true;
          spec.not_after = std::chrono::hours(24 * 365);
          return TestIdentity::SelfSigned(spec, key);
      }()) {}

// Takes the identity as it is, without checking that its certificate is marked as a CA.
TestCa::TestCa(TestIdentity identity) : identity_(std::move(identity)) {}

// The new certificate takes its issuer name and authority key identifier from the CA's certificate
// and is signed with the CA's key. The spec is not compared with the CA's validity or usages, so
// an expired CA still issues.
TestCert TestCa::Issue(const TestKey& subject_key, const CertSpec& spec) const {
    return TestCert(MakeCertificate(spec, subject_key.Get(), identity_.cert.Get(), identity_.key.Get()));
}

TestIdentity TestCa::IssueIdentity(const CertSpec& spec, const TestKey& key) const {
    return TestIdentity{key, Issue(key, spec)};
}

TestCa TestCa::IssueSubCa(const std::string& common_name, const TestKey& key) const {
    CertSpec spec;
    spec.common_name = common_name;
    spec.not_after = std::chrono::hours(24 * 365);
    return IssueSubCa(spec, key);
}

// The spec is a copy, so forcing the ca flag leaves the caller's one unchanged. The other fields
// stay as given, including a key_usage that displaces the CA default.
TestCa TestCa::IssueSubCa(CertSpec spec, const TestKey& key) const {
    spec.ca = true;
    return TestCa(IssueIdentity(spec, key));
}

std::vector<unsigned char> TestCa::IssueCrlDer(const CrlSpec& spec) const {
    const std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)> crl(X509_CRL_new(), &X509_CRL_free);
    if (!crl) {
        Fail("X509_CRL_new");
    }
    // Versions are encoded counting from zero, so 1 stands for a version 2 CRL.
    Check(X509_CRL_set_version(crl.get(), 1), "CRL version");
    Check(X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(identity_.cert.Get())), "CRL issuer");
    // The set1 setters copy the time, which is why the temporary can be freed when the lambda
    // returns.
    const auto set_time = [&](long offset, int (*setter)(X509_CRL*, const ASN1_TIME*), const char* what) {
        const std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)> time(X509_gmtime_adj(nullptr, offset),
                                                                         &ASN1_TIME_free);
        if (!time) {
            Fail(what);
        }
        Check(setter(crl.get(), time.get()), what);
    };
    set_time(static_cast<long>(spec.last_update.count()), &X509_CRL_set1_lastUpdate, "CRL last update");
    set_time(static_cast<long>(spec.next_update.count()), &X509_CRL_set1_nextUpdate, "CRL next update");
    for (const long serial : spec.revoked_serials) {
        // Results are gathered in `made` instead of being checked one by one, so that the raw
        // pointers are freed on success and failure alike. The setters copy the number and the
        // date. Each entry is dated with the CRL's last update.
        X509_REVOKED* revoked = X509_REVOKED_new();
        ASN1_INTEGER* number = ASN1_INTEGER_new();
        ASN1_TIME* when = X509_gmtime_adj(nullptr, static_cast<long>(spec.last_update.count()));
        const bool made = revoked != nullptr && number != nullptr && when != nullptr &&
                          ASN1_INTEGER_set_int64(number, serial) == 1 &&
                          X509_REVOKED_set_serialNumber(revoked, number) == 1 &&
                          X509_REVOKED_set_revocationDate(revoked, when) == 1;
        ASN1_INTEGER_free(number);
        ASN1_TIME_free(when);
        // On success the CRL takes ownership of the entry; only when that did not happen must it
        // be freed here.
        if (!made || X509_CRL_add0_revoked(crl.get(), revoked) != 1) {
            X509_REVOKED_free(revoked);
            Fail("CRL entry");
        }
    }
    // Orders the entries by serial. It has to precede signing, which covers the list.
    Check(X509_CRL_sort(crl.get()), "X509_CRL_sort");
    Check(X509_CRL_sign(crl.get(), identity_.key.Get(), EVP_sha256()), "X509_CRL_sign");
    return DerBytes(i2d_X509_CRL, crl.get(), "i2d_X509_CRL");
}

// ---- Bundles and text ------------------------------------------------------------------------

std::vector<unsigned char> MakePkcs12Der(const TestCert& cert, const TestKey* key,
                                         const std::string& password) {
    char name[] = "";
    // A null key gives a bundle with the certificate alone; a key that is present must match the
    // certificate, or creation fails. The two -1 arguments turn off encryption of the key and the
    // certificate, so the password only goes into the integrity check.
    const std::unique_ptr<PKCS12, decltype(&PKCS12_free)> bundle(
        PKCS12_create(password.empty() ? nullptr : password.c_str(), name,
                      key != nullptr ? key->Get() : nullptr, cert.Get(), nullptr, -1, -1, 0, 0, 0),
        &PKCS12_free);
    if (!bundle) {
        Fail("PKCS12_create");
    }
    return DerBytes(i2d_PKCS12, bundle.get(), "i2d_PKCS12");
}

// Each byte gives two uppercase digits, high half first and with no separator: 0x0A, 0xF3 becomes
// "0AF3".
std::string ToHex(const unsigned char* data, size_t size) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 0x0F];
    }
    return text;
}

}  // namespace test_support
