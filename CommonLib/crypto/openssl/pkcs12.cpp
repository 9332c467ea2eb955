/*
 * Wraps a PKCS#12 container together with its certificate and private key, either building it from
 * the two or reading it from a file or DER bytes. Both readers decode the container, parse it with
 * the password, and hand the three raw handles to Assemble, which turns them into one object. The
 * object owns the PKCS12 handle and shares the certificate and key through holders. ToDer writes
 * the container back out as bytes.
 */
#include "CommonLib/crypto/openssl/pkcs12.h"

#include <cstdio>
#include <memory>
#include <utility>

#include <openssl/crypto.h>

#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/openssl_module.h"
#include "CommonLib/crypto/openssl/ssl_exc.h"
#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"

namespace crypto {
namespace openssl {

namespace {

using pkcs12_ptr_t = std::unique_ptr<PKCS12, decltype(&PKCS12_free)>;
using pkey_ptr_t = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using x509_ptr_t = std::unique_ptr<X509, decltype(&X509_free)>;

// OpenSSL takes a null password for "none".
const char* PasswordOrNull(const std::string& password) {
    // The result points into password, so it is valid only while that string lives unchanged.
    return password.empty() ? nullptr : password.c_str();
}

}  // namespace

// Takes over all three handles, which is why callers pass them with release() and must not free
// them afterwards.
boost::shared_ptr<CPkcs12> CPkcs12::Assemble(PKCS12* pkcs12, X509* certificate, EVP_PKEY* key) {
    // Each handle has exactly one owner at every step, so a failure frees each once.
    pkcs12_ptr_t pkcs12_owner(pkcs12, &PKCS12_free);
    pkey_ptr_t key_owner(key, &EVP_PKEY_free);
    boost::shared_ptr<CX509> certificate_holder = CX509::Attach(certificate);
    auto key_holder = boost::make_shared<CEvpPrivateKey>(key_owner.get());
    // Released only now because make_shared can throw while allocating; until the holder exists,
    // key_owner is what frees the key.
    key_owner.release();
    // The constructor called here is noexcept, so nothing can throw between the container taking
    // the handle and pkcs12_owner letting go of it, which would otherwise free it twice.
    std::unique_ptr<CPkcs12> container(new CPkcs12(pkcs12_owner.get(), certificate_holder, key_holder));
    pkcs12_owner.release();
    return boost::shared_ptr<CPkcs12>(std::move(container));
}

// Either argument may be null and is then left out of the container, but PKCS12_create fails if
// both are. When both are present they must belong together, as it also fails on a certificate
// that does not match the key.
CPkcs12::CPkcs12(const boost::shared_ptr<CX509>& certificate, const boost::shared_ptr<CEvpPrivateKey>& key)
    : certificate_(certificate), key_(key) {
    COpenSslModule::Instance();
    // No password, the empty friendly name, neither bag encrypted (-1), OpenSSL's default
    // iteration counts (0).
    char friendly_name[] = "";
    pkcs12_ = PKCS12_create(nullptr, friendly_name, key_ ? key_->GetKey() : nullptr,
                            certificate_ ? certificate_->GetX509() : nullptr, nullptr, -1, -1, 0, 0, 0);
    if (pkcs12_ == nullptr) {
        throw CSslExc("PKCS12_create failed");
    }
}

CPkcs12::CPkcs12(PKCS12* pkcs12, boost::shared_ptr<CX509> certificate,
                 boost::shared_ptr<CEvpPrivateKey> key) noexcept
    : pkcs12_(pkcs12), certificate_(std::move(certificate)), key_(std::move(key)) {}

CPkcs12::~CPkcs12() {
    if (pkcs12_ != nullptr) {
        PKCS12_free(pkcs12_);
    }
}

std::vector<unsigned char> CPkcs12::ToDer() const {
    try {
        COpenSslModule::Instance()->EnterLegacyMode("");
        unsigned char* der = nullptr;
        const int length = i2d_PKCS12(pkcs12_, &der);
        // Zero or a negative length means that encoding failed. The check must come before the
        // wipe below, which converts the length to size_t.
        if (length <= 0) {
            throw CSslExc("i2d_PKCS12 failed");
        }
        // The bytes hold the private key: OpenSSL's copy is wiped as it goes.
        const auto wipe = [length](unsigned char* p) { OPENSSL_clear_free(p, static_cast<size_t>(length)); };
        // Owning the buffer before the copy is made means it is wiped and freed even if allocating
        // the vector throws.
        const std::unique_ptr<unsigned char, decltype(wipe)> owner(der, wipe);
        return std::vector<unsigned char>(der, der + length);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to convert Pkcs12 to der", e);
    }
}

boost::shared_ptr<CPkcs12> CPkcs12::FromFile(const std::string& path, const std::string& password) {
    COpenSslModule::Instance();
    // Close-on-exec: a child started meanwhile by another thread does not inherit the file.
    FILE* file = std::fopen(path.c_str(), "rbe");
    if (file == nullptr) {
        throw CSslExc("Unable to open PKCS12 file %1", path);
    }
    pkcs12_ptr_t pkcs12(d2i_PKCS12_fp(file, nullptr), &PKCS12_free);
    // The container has been read into memory by now, so the file is closed before the result is
    // examined and neither outcome leaves it open.
    std::fclose(file);
    if (!pkcs12) {
        throw CSslExc("Unable to read PKCS12 file %1", path);
    }
    EVP_PKEY* raw_key = nullptr;
    X509* raw_cert = nullptr;
    const int parsed = PKCS12_parse(pkcs12.get(), PasswordOrNull(password), &raw_key, &raw_cert, nullptr);
    // Both outputs get an owner before the result is checked, so each throw below frees whatever
    // was parsed.
    pkey_ptr_t key(raw_key, &EVP_PKEY_free);
    x509_ptr_t cert(raw_cert, &X509_free);
    if (parsed != 1) {
        throw CSslExc("Unable to parse PKCS12 file %1", path);
    }
    if (!key || !cert) {
        throw CSslExc("PKCS12_parse failed");
    }
    return Assemble(pkcs12.release(), cert.release(), key.release());
}

boost::shared_ptr<CPkcs12> CPkcs12::FromDerBytes(const unsigned char* data, size_t length,
                                                 const std::string& password) {
    try {
        COpenSslModule::Instance()->EnterLegacyMode("");
        // d2i_PKCS12 moves the pointer it is given past the bytes it consumed, hence a separate
        // variable.
        const unsigned char* p = data;
        pkcs12_ptr_t pkcs12(d2i_PKCS12(nullptr, &p, range_cast<long>(length)), &PKCS12_free);
        if (!pkcs12) {
            throw CSslExc("d2i_PKCS12 failed");
        }
        EVP_PKEY* raw_key = nullptr;
        X509* raw_cert = nullptr;
        const int parsed = PKCS12_parse(pkcs12.get(), PasswordOrNull(password), &raw_key, &raw_cert, nullptr);
        pkey_ptr_t key(raw_key, &EVP_PKEY_free);
        x509_ptr_t cert(raw_cert, &X509_free);
        if (parsed != 1) {
            throw CSslExc("PKCS12_parse failed");
        }
        // Checked ahead of the certificate, because PKCS12_parse returns as certificate the one
        // that matches the key; without a key the certificate is missing too, and the second
        // message would mislead.
        if (!key) {
            throw exc::runtime_exc_t("No private key found");
        }
        if (!cert) {
            throw exc::runtime_exc_t("No certificate found");
        }
        return Assemble(pkcs12.release(), cert.release(), key.release());
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to parse Pkcs12 from der", e);
    }
}

boost::shared_ptr<CPkcs12> CPkcs12::FromDer(const std::vector<unsigned char>& der,
                                            const std::string& password) {
    return FromDerBytes(der.data(), der.size(), password);
}

}  // namespace openssl
}  // namespace crypto
