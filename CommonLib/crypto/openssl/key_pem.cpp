#include "CommonLib/crypto/openssl/key_pem.h"

#include <cstring>
#include <memory>

#include <openssl/bio.h>
#include <openssl/pem.h>

#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/bio_mem.h"
#include "CommonLib/crypto/openssl/ssl_exc.h"
#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"

namespace crypto {
namespace openssl {

namespace {

const char* EncryptedText(const boost::optional<std::string>& password) {
    return password ? "true" : "false";
}

}  // namespace

int PemPasswordCallback(char* buffer, int size, int /*rwflag*/, void* context) {
    auto* ctx = static_cast<SPemPasswordContext*>(context);
    if (ctx == nullptr) {
        return -1;
    }
    try {
        if (!ctx->Password) {
            throw exc::runtime_exc_t("No password provided for encrypted PEM.");
        }
        const int length = range_cast<int>(ctx->Password->size());
        if (size < length) {
            throw exc::runtime_exc_t("The password is too long for the encrypted PEM file.");
        }
        std::memcpy(buffer, ctx->Password->data(), static_cast<size_t>(length));
        return length;
    } catch (...) {
        ctx->PendingError = std::current_exception();
        return -1;
    }
}

std::string PrivateKeyToPem(const boost::shared_ptr<CEvpPrivateKey>& key,
                            const boost::optional<std::string>& password) {
    try {
        if (!key || key->GetKey() == nullptr) {
            throw exc::runtime_exc_t("Private key is not set.");
        }
        SPemPasswordContext context(password);
        const EVP_CIPHER* cipher = password ? EVP_aes_256_cbc() : nullptr;
        CBioMem bio;
        bio.Create();
        if (PEM_write_bio_PrivateKey(bio.Get(), key->GetKey(), cipher, nullptr, 0, &PemPasswordCallback,
                                     &context) <= 0) {
            if (context.PendingError) {
                std::rethrow_exception(context.PendingError);
            }
            throw CSslExc("Failed to call PEM_write_bio_PrivateKey");
        }
        return bio.ReadAllAsString();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to convert evp private key(encrypted: %1) to PEM string.",
                                EncryptedText(password), e);
    }
}

boost::shared_ptr<CEvpPrivateKey> PrivateKeyFromPem(const std::string& pem,
                                                    const boost::optional<std::string>& password) {
    try {
        if (pem.empty()) {
            throw exc::runtime_exc_t("PEM string is empty.");
        }
        const int length = range_cast<int>(pem.size());
        SPemPasswordContext context(password);
        CBioMem bio(pem.data(), length, true);
        EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.Get(), nullptr, &PemPasswordCallback, &context);
        if (context.PendingError) {
            EVP_PKEY_free(key);
            std::rethrow_exception(context.PendingError);
        }
        if (key == nullptr) {
            throw CSslExc("Failed to get private key from BIO");
        }
        return boost::make_shared<CEvpPrivateKey>(key);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to parse PEM(encrypted: %1) .", EncryptedText(password), e);
    }
}

std::string PublicKeyToPem(const boost::shared_ptr<CEvpPublicKey>& key) {
    try {
        if (!key || key->GetKey() == nullptr) {
            throw exc::runtime_exc_t("Public key is not set.");
        }
        const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
        if (!bio) {
            throw exc::runtime_exc_t("Failed to allocate BIO buffer.");
        }
        if (PEM_write_bio_PUBKEY(bio.get(), key->GetKey()) <= 0) {
            throw exc::runtime_exc_t("Failed to write evp public key into BIO buffer.");
        }
        const int length = range_cast<int>(BIO_ctrl(bio.get(), BIO_CTRL_INFO, 0, nullptr));
        std::string text(static_cast<size_t>(length), '\0');
        if (length > 0) {
            const int read = BIO_read(bio.get(), &text[0], length);
            text.resize(read > 0 ? static_cast<size_t>(read) : 0);
        }
        return text;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to convert evp public key to PEM string.", e);
    }
}

}  // namespace openssl
}  // namespace crypto
