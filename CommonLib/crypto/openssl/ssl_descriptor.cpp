/*
 * Ties one OpenSSL SSL object to a C++ lifetime and turns the result codes of failed SSL calls
 * into exceptions. The constructor creates the object, SetBio moves a BIO into it, and the
 * destructor frees both together. The error mapping goes back from that BIO to its context when
 * OpenSSL reports a failure of the underlying device.
 */
#include "CommonLib/crypto/openssl/ssl_descriptor.h"

#include <openssl/x509.h>

#include "CommonLib/crypto/openssl/io_dev_bio.h"
#include "CommonLib/crypto/openssl/openssl_module.h"
#include "CommonLib/crypto/openssl/ssl_exc.h"
#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_section.h"

namespace crypto {
namespace openssl {

CSslDescriptor::CSslDescriptor(SSL_CTX* ctx) : ssl_(nullptr) {
    try {
        ssl_ = SSL_new(ctx);
        if (ssl_ == nullptr) {
            throw CSslExc();
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to create SSL connection descriptor.", e);
    }
}

CSslDescriptor::~CSslDescriptor() {
    try {
        SSL_free(ssl_);
    } catch (const std::exception& e) {
        logging::general_section().error_with_exception("At ~CSslDescriptor().", e);
    }
}

void CSslDescriptor::SetBio(CIoDevBIOHolder& holder) {
    BIO* bio = holder.ReleaseBio();
    // Passing the same BIO for both directions uses up a single reference, which is the one the
    // holder has just released.
    SSL_set_bio(ssl_, bio, bio);
}

namespace detail {

void DescribeSslFailure(int error, const std::string& message, SSL* ssl, BIO* bio, bool check_verify_result) {
    switch (error) {
        case SSL_ERROR_NONE:
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE:
            return;
        case SSL_ERROR_SSL: {
            // The result is also X509_V_OK when the peer sent no certificate, so such a failure is
            // reported from the OpenSSL error instead.
            const long verify = SSL_get_verify_result(ssl);
            if (check_verify_result && verify != X509_V_OK) {
                throw CSslExc("%1: %2", message, X509_verify_cert_error_string(verify));
            }
            COpenSslModule::Instance()->ThrowOpenSslError(message.c_str());
        }
        case SSL_ERROR_SYSCALL: {
            if (bio == nullptr) {
                throw exc::runtime_exc_t("BIO device is not expected to be null/");
            }
            CIoDevBioContext* context = CIoDevBIOHolder::GetContext(bio);
            if (context == nullptr) {
                throw exc::runtime_exc_t("BIO device is not properly initialized.");
            }
            CIoDevBIOHolder::ThrowPendingError(context, message);
            // Reached only if the call above returns; the generic exception below the switch is
            // then thrown, so a syscall failure never looks like success.
            break;
        }
        case SSL_ERROR_ZERO_RETURN:
            throw exc::runtime_exc_t("SSL connection was closed.");
        default:
            break;
    }
    throw exc::runtime_exc_t("%1\nUnknown error.", message);
}

}  // namespace detail

}  // namespace openssl
}  // namespace crypto
