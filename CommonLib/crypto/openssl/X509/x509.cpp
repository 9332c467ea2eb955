/*
 * Wraps an OpenSSL certificate: reads it from DER or PEM, writes it back, and extracts names,
 * serial number, public key, revocation addresses and thumbprints. The factory methods obtain a
 * handle of their own and pass it to Attach, which ties it to a shared pointer that frees it.
 * Accessors get the handle through Required, which throws for an empty holder; only ToPem treats
 * that state as valid. Text and bytes allocated by OpenSSL are copied into standard containers and
 * freed at once, so results don't depend on the certificate's lifetime. Many methods catch a
 * failure only to add context and raise it again.
 */
#include "CommonLib/crypto/openssl/X509/x509.h"

#include <memory>
#include <utility>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/evp_key.h"
#include "CommonLib/crypto/openssl/ssl_exc.h"
#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"

namespace crypto {
namespace openssl {

namespace {

using bio_ptr_t = std::unique_ptr<BIO, decltype(&BIO_free)>;

// Thrown by Required, and so shared by the accessors that need a certificate.
const char kEmptyHolder[] = "CX509 not contain raw certificate";

// The whole content of a memory BIO as text.
std::string ReadMemoryBio(BIO* bio) {
    // For a memory BIO this control call returns the number of bytes held, not a status. The text
    // is sized from it, then cut to what was really read; an empty BIO skips the read and gives an
    // empty string.
    const int length = range_cast<int>(BIO_ctrl(bio, BIO_CTRL_INFO, 0, nullptr));
    std::string text(static_cast<size_t>(length), '\0');
    if (length > 0) {
        const int read = BIO_read(bio, &text[0], length);
        text.resize(read > 0 ? static_cast<size_t>(read) : 0);
    }
    return text;
}

// Accepts URIs only. Another kind of name, such as a directory name or an email address, raises an
// exception carrying its type number, because the union member read below is valid for URIs alone.
std::string GeneralNameToString(const GENERAL_NAME* name) {
    try {
        if (name->type != GEN_URI) {
            throw exc::runtime_exc_t("Unsupported general name type: %1", name->type);
        }
        unsigned char* utf8 = nullptr;
        // OpenSSL allocates the converted text and returns its length, negative on failure. The
        // owner is set up only after that check, and the string is built from the length, so a
        // zero byte inside the name does not cut it short.
        const int length = ASN1_STRING_to_UTF8(&utf8, name->d.uniformResourceIdentifier);
        if (length < 0) {
            throw CSslExc("Failed to ASN1_STRING_to_UTF8");
        }
        const std::unique_ptr<unsigned char, void (*)(unsigned char*)> owner(
            utf8, [](unsigned char* p) { OPENSSL_free(p); });
        return std::string(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to convert general name", e);
    }
}

// All or nothing: one name that can't be converted fails the whole list. Order and duplicates are
// kept, and an empty list gives an empty vector.
std::vector<std::string> GeneralNamesToStrings(const GENERAL_NAMES* names) {
    try {
        std::vector<std::string> texts;
        const int count = sk_GENERAL_NAME_num(names);
        for (int i = 0; i < count; ++i) {
            texts.push_back(GeneralNameToString(sk_GENERAL_NAME_value(names, i)));
        }
        return texts;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to convert general names", e);
    }
}

// The name a relative distribution point name is relative to: the first directory name among
// the point's CRL issuers, else the certificate's issuer (RFC 5280, 4.2.1.13).
const X509_NAME* RelativeNameBase(const DIST_POINT* point, X509* cert) {
    // The result is borrowed from the point or the certificate, so it must not be freed and is
    // valid only while they live.
    if (point->CRLissuer != nullptr) {
        for (int i = 0; i < sk_GENERAL_NAME_num(point->CRLissuer); ++i) {
            const GENERAL_NAME* name = sk_GENERAL_NAME_value(point->CRLissuer, i);
            if (name->type == GEN_DIRNAME) {
                return name->d.directoryName;
            }
        }
    }
    return X509_get_issuer_name(cert);
}

// The point is not const because the relative case stores the completed name in it. The
// certificate is needed for that case only.
std::vector<std::string> DistributionPointNames(DIST_POINT* point, X509* cert) {
    // A point may name only its CRL issuer (RFC 5280 allows either field alone).
    if (point->distpoint == nullptr) {
        return {};
    }
    DIST_POINT_NAME* name = point->distpoint;
    // The type tells which union member is set: 0 is a list of full names, 1 a relative name.
    // Reading the other member would interpret the wrong structure.
    switch (name->type) {
        case 0:
            return GeneralNamesToStrings(name->name.fullname);
        case 1:
            // OpenSSL completes the full name of a relative name only in its own cached copy;
            // the decoded copy gets the same treatment here.
            if (name->dpname == nullptr && DIST_POINT_set_dpname(name, RelativeNameBase(point, cert)) != 1) {
                throw CSslExc("DIST_POINT_set_dpname failed");
            }
            // A relative name gives exactly one text. With the base /C=US/O=Ex and the relative
            // part CN=crl1 it is "/C=US/O=Ex/CN=crl1".
            return {X509NameToString(name->dpname)};
        default:
            throw exc::runtime_exc_t("Unknown distribution point type: %1", name->type);
    }
}

}  // namespace

std::string X509NameToString(const X509_NAME* name) {
    // With a null buffer OpenSSL allocates one of the right size, so long names are not truncated;
    // that memory must go back through OPENSSL_free.
    char* text = X509_NAME_oneline(name, nullptr, 0);
    if (text == nullptr) {
        throw CSslExc("Failed to X509_NAME_oneline");
    }
    const std::unique_ptr<char, void (*)(char*)> owner(text, [](char* p) { OPENSSL_free(p); });
    return std::string(text);
}

// An empty holder is a valid object: it can be copied, assigned and written as PEM (an empty
// string), while the other readers throw.
CX509::CX509() = default;

// Takes over the caller's reference, which the caller must not free afterwards.
CX509::CX509(X509* x509) : x509_(x509, &X509_free) {}

// Shares the handle with the other owners of the pointer, unlike the copy constructor, which
// duplicates the certificate.
CX509::CX509(boost::shared_ptr<X509> x509) : x509_(std::move(x509)) {}

// A deep copy: the new holder gets a certificate of its own, and a copy of an empty holder is
// empty.
CX509::CX509(const CX509& other) {
    if (other.x509_) {
        x509_ = boost::shared_ptr<X509>(DuplicateX509(other.x509_.get()), &X509_free);
    }
}

CX509& CX509::operator=(const CX509& other) {
    if (this != &other) {
        // The duplicate is made before anything changes, so if it fails this object keeps its
        // certificate. After the swap, the old handle is released together with the temporary.
        CX509 copy(other);
        x509_.swap(copy.x509_);
    }
    return *this;
}

CX509::~CX509() = default;

boost::shared_ptr<CX509> CX509::Attach(X509* x509) {
    // The owner frees the handle also when it cannot be made itself, and when the holder
    // cannot be allocated afterwards.
    boost::shared_ptr<X509> owner(x509, &X509_free);
    return boost::shared_ptr<CX509>(new CX509(std::move(owner)));
}

// The caller keeps its handle and still has to free it; the holder owns only the duplicate.
boost::shared_ptr<CX509> CX509::CreateFromX509(X509* x509) {
    return Attach(DuplicateX509(x509));
}

// The returned handle belongs to the caller, so it has to go straight into an owner, as Attach and
// the copy constructor do.
X509* CX509::DuplicateX509(X509* x509) {
    X509* copy = X509_dup(x509);
    if (copy == nullptr) {
        throw CSslExc("Failed to duplicate certificate.");
    }
    return copy;
}

boost::shared_ptr<CX509> CX509::CreateFromDer(const std::vector<unsigned char>& der) {
    try {
        // The decoder moves this pointer past the bytes it reads, so it gets a local one. Empty
        // input cannot be decoded and ends in the exception.
        const unsigned char* p = der.data();
        X509* x509 = d2i_X509(nullptr, &p, range_cast<long>(der.size()));
        if (x509 == nullptr) {
            throw CSslExc("d2i_X509 failed");
        }
        return Attach(x509);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to convert DER to X509 certificate.", e);
    }
}

// Empty text gives a null pointer and not an exception, so callers must test the result. Text that
// isn't empty but holds no readable certificate throws.
boost::shared_ptr<CX509> CX509::CreateFromPem(const std::string& pem) {
    if (pem.empty()) {
        return {};
    }
    try {
        const int length = range_cast<int>(pem.size());
        // The BIO reads directly from the string's memory without copying it, so the string must
        // outlive the BIO.
        const bio_ptr_t bio(BIO_new_mem_buf(pem.data(), length), &BIO_free);
        if (!bio) {
            throw exc::runtime_exc_t("Failed to allocate BIO buffer.");
        }
        // Reads one certificate, the first in the text; later ones in a chain are ignored.
        X509* x509 = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
        if (x509 == nullptr) {
            throw exc::runtime_exc_t("Reading PEM failed.");
        }
        return Attach(x509);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to convert PEM string to X509 certificate.", e);
    }
}

// The returned pointer is borrowed: it stays owned by this holder and must not be freed by the
// caller.
X509* CX509::Required() const {
    if (!x509_) {
        throw exc::runtime_exc_t(kEmptyHolder);
    }
    return x509_.get();
}

std::vector<unsigned char> CX509::ToDer() const {
    try {
        // Starting from null makes the encoder allocate the buffer itself. Given a non-null
        // pointer it would write there and move the pointer past the end, and the copy below would
        // start at the wrong place.
        unsigned char* der = nullptr;
        const int length = i2d_X509(Required(), &der);
        if (length <= 0) {
            throw CSslExc("i2d_X509 failed");
        }
        const std::unique_ptr<unsigned char, void (*)(unsigned char*)> owner(
            der, [](unsigned char* p) { OPENSSL_free(p); });
        return std::vector<unsigned char>(der, der + length);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to convert X509 certificate to DER format", e);
    }
}

std::string CX509::ToPem() const {
    // The counterpart of CreateFromPem, which turns empty text into no certificate.
    if (!x509_) {
        return std::string();
    }
    try {
        const bio_ptr_t bio(BIO_new(BIO_s_mem()), &BIO_free);
        if (!bio) {
            throw exc::runtime_exc_t("Failed to allocate BIO buffer.");
        }
        if (PEM_write_bio_X509(bio.get(), x509_.get()) <= 0) {
            throw exc::runtime_exc_t("Failed to write X509 into BIO buffer.");
        }
        return ReadMemoryBio(bio.get());
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to convert X509 certificate to PEM string.", e);
    }
}

// The name object belongs to the certificate and is not freed here; only its text is returned.
std::string CX509::GetSubjectName() const {
    const X509_NAME* name = X509_get_subject_name(Required());
    if (name == nullptr) {
        throw CSslExc("Failed to X509_get_subject_name");
    }
    return X509NameToString(name);
}

std::string CX509::GetIssuerName() const {
    const X509_NAME* name = X509_get_issuer_name(Required());
    if (name == nullptr) {
        throw CSslExc("Failed to X509_get_issuer_name");
    }
    return X509NameToString(name);
}

std::string CX509::GetSerialNumber() const {
    const ASN1_INTEGER* serial = X509_get_serialNumber(Required());
    if (serial == nullptr) {
        throw CSslExc("Failed to X509_get_serialNumber");
    }
    // Serial numbers can be up to 20 bytes long and so don't fit a built-in integer; they go
    // through a big number instead.
    const std::unique_ptr<BIGNUM, decltype(&BN_free)> number(ASN1_INTEGER_to_BN(serial, nullptr), &BN_free);
    if (!number) {
        throw CSslExc("Failed to convert ASN1_INTEGER to BN");
    }
    // The text is uppercase hexadecimal with no prefix and whole bytes: 255 gives "FF" and 1000
    // gives "03E8". Code comparing serial numbers must use the same form.
    char* hex = BN_bn2hex(number.get());
    if (hex == nullptr) {
        throw std::bad_alloc();
    }
    const std::unique_ptr<char, void (*)(char*)> owner(hex, [](char* p) { OPENSSL_free(p); });
    return std::string(hex);
}

// The encoded value counts from zero, so an X.509 v3 certificate returns 2.
int64_t CX509::GetVersion() const {
    return X509_get_version(Required());
}

// Compares only the one-line texts of the two names. It does not show that the certificate is
// signed with its own key; that takes VerifySignature.
bool CX509::IsSelfIssued() const {
    return GetSubjectName() == GetIssuerName();
}

// Success is a normal return and failure an exception; there is no result to test. It checks the
// signature alone, not validity dates, names or usage.
void CX509::VerifySignature(const boost::shared_ptr<CEvpPublicKey>& key) const {
    try {
        if (!key || key->GetKey() == nullptr) {
            throw exc::runtime_exc_t("Public key is not set.");
        }
        // Both 0 (the signature does not match) and negative values (it could not be checked)
        // count as failure.
        if (X509_verify(Required(), key->GetKey()) != 1) {
            throw CSslExc("Failed to verify signature for certificate [%1]", GetSubjectName());
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to get public key.", "CX509", e);
    }
}

boost::shared_ptr<CEvpPublicKey> CX509::GetPublicKey() const {
    try {
        // This call returns a reference of its own, which has to be released. The key holder takes
        // it over once built; if building it throws, the inner handler frees the reference here.
        EVP_PKEY* key = X509_get_pubkey(Required());
        if (key == nullptr) {
            throw CSslExc("Failed to get public key from certificate");
        }
        try {
            return boost::make_shared<CEvpPublicKey>(key);
        } catch (...) {
            EVP_PKEY_free(key);
            throw;
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to get public key.", "CX509", e);
    }
}

std::vector<SCrlDistributionPoint> CX509::GetCrlDistributionPoints() const {
    // Fetched outside the try block, so an empty holder is reported as such and not as a failed
    // search for distribution points.
    X509* cert = Required();
    try {
        // The search starts at -1, meaning from the first extension. A certificate without this
        // extension is normal and gives an empty list, but one whose extension can't be decoded
        // throws.
        const int position = X509_get_ext_by_NID(cert, NID_crl_distribution_points, -1);
        if (position < 0) {
            return {};
        }
        X509_EXTENSION* extension = X509_get_ext(cert, position);
        if (extension == nullptr) {
            return {};
        }
        // Decoding builds a separate structure, not a view into the certificate. This owner frees
        // it with its points, so the loop copies names out as strings, and changes made to a point
        // don't reach the certificate.
        const std::unique_ptr<CRL_DIST_POINTS, decltype(&CRL_DIST_POINTS_free)> points(
            static_cast<CRL_DIST_POINTS*>(X509V3_EXT_d2i(extension)), &CRL_DIST_POINTS_free);
        if (!points) {
            throw CSslExc("X509V3_EXT_d2i failed");
        }
        std::vector<SCrlDistributionPoint> result;
        for (int i = 0; i < sk_DIST_POINT_num(points.get()); ++i) {
            DIST_POINT* point = sk_DIST_POINT_value(points.get(), i);
            std::vector<std::string> issuers;
            if (point->CRLissuer != nullptr) {
                issuers = GeneralNamesToStrings(point->CRLissuer);
            }
            result.emplace_back(DistributionPointNames(point, cert), issuers);
        }
        return result;
    } catch (const std::exception& e) {
        // Reading the subject can fail as well, so it has its own handler; otherwise a second
        // exception would replace the original one.
        std::string subject;
        try {
            subject = GetSubjectName();
        } catch (const std::exception&) {
            // The failure being reported matters more than the name in its context line.
        }
        exc::rethrow_with_trace("Failed to find crl distribution points in cert: %1 ", subject, e);
    }
}

std::vector<std::string> CX509::GetOcspUrls() const {
    // Without OCSP addresses the list is null. Its count is then -1, so the loop doesn't run and
    // the result is empty.
    STACK_OF(OPENSSL_STRING)* urls = X509_get1_ocsp(Required());
    const std::unique_ptr<STACK_OF(OPENSSL_STRING), decltype(&X509_email_free)> owner(urls, &X509_email_free);
    std::vector<std::string> result;
    for (int i = 0; i < sk_OPENSSL_STRING_num(urls); ++i) {
        result.emplace_back(sk_OPENSSL_STRING_value(urls, i));
    }
    return result;
}

// Hashes the DER form of the whole certificate, so the same certificate gives the same thumbprint
// whether it was loaded from PEM or DER.
std::string CX509::GetThumbprint(const EVP_MD* digest) const {
    unsigned char bytes[EVP_MAX_MD_SIZE] = {};
    unsigned int length = 0;
    if (X509_digest(Required(), digest, bytes, &length) != 1) {
        throw CSslExc("X509_digest failed");
    }
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, so each byte gives exactly two characters: 0x0A becomes "0A" and 0xF3
        // becomes "F3".
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text;
}

// 20 bytes, so 40 characters.
std::string CX509::GetSha1Thumbprint() const {
    return GetThumbprint(EVP_sha1());
}

// 32 bytes, so 64 characters.
std::string CX509::GetSha256Thumbprint() const {
    return GetThumbprint(EVP_sha256());
}

}  // namespace openssl
}  // namespace crypto
