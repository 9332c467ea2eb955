/*
 * Builds an OCSP request around one certificate id and a fresh nonce, and encodes it as DER for
 * sending; the wrapper object frees the OpenSSL structure.
 */
#include "NetLib/netlib/ssl/ocsp/ocsp_request.h"

#include <stdexcept>

#include "CommonLib/crypto/openssl/ssl_exc.h"
#include "CommonLib/errors/rethrow.h"

namespace netlib {
namespace ssl {
namespace ocsp {

COcspRequest::~COcspRequest() {
    if (request_ != nullptr) {
        OCSP_REQUEST_free(request_);
    }
}

std::vector<unsigned char> COcspRequest::ToDer() const {
    unsigned char* buffer = nullptr;
    // With a null buffer pointer OpenSSL allocates the output itself, which is why it is copied
    // and then freed with OPENSSL_free.
    const int length = i2d_OCSP_REQUEST(request_, &buffer);
    if (length < 0) {
        throw std::runtime_error("Failed to convert OCSP request to DER format");
    }
    std::vector<unsigned char> der(buffer, buffer + length);
    OPENSSL_free(buffer);
    return der;
}

std::shared_ptr<COcspRequest> CreateOcspRequest(const boost::shared_ptr<crypto::openssl::CCertId>& id) {
    try {
        OCSP_REQUEST* raw = OCSP_REQUEST_new();
        if (raw == nullptr) {
            throw crypto::openssl::CSslExc("Failed to call OCSP_REQUEST_new.");
        }
        // Wrapped at once so that a throw below frees the structure.
        auto request = std::make_shared<COcspRequest>(raw);
        if (OCSP_request_add1_nonce(raw, nullptr, 0) != 1) {
            throw crypto::openssl::CSslExc("Failed to add nonce to request.");
        }
        if (OCSP_request_add0_id(raw, id->Get()) == nullptr) {
            throw crypto::openssl::CSslExc("Failed to add certificate id to request.");
        }
        // The add0 call took ownership only by succeeding. Releasing earlier would leak the id on
        // failure; not releasing would free it twice.
        id->Release();
        return request;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to generate ocsp request.", e);
    }
}

}  // namespace ocsp
}  // namespace ssl
}  // namespace netlib
