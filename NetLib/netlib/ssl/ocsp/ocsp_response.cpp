/*
 * Decodes DER bytes into an owned OCSP response and gives access to its status and to the basic
 * response inside it.
 */
#include "NetLib/netlib/ssl/ocsp/ocsp_response.h"

#include "CommonLib/crypto/openssl/ssl_exc.h"
#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/rethrow.h"

namespace netlib {
namespace ssl {
namespace ocsp {

COcspResponse::~COcspResponse() {
    if (response_ != nullptr) {
        OCSP_RESPONSE_free(response_);
    }
}

int COcspResponse::GetStatus() const {
    return OCSP_response_status(response_);
}

std::shared_ptr<COcspBasicResponse> COcspResponse::GetBasicResponse() const {
    // The get1 call returns a separate object, which is handed to the COcspBasicResponse, so that
    // one may outlive this response.
    OCSP_BASICRESP* basic = OCSP_response_get1_basic(response_);
    if (basic == nullptr) {
        return nullptr;
    }
    return std::make_shared<COcspBasicResponse>(basic);
}

std::shared_ptr<COcspResponse> ParseOcspResponse(const unsigned char* der, size_t length) {
    try {
        // d2i takes a long. Where long has 32 bits, the outer cast rejects lengths above
        // 2147483647 instead of cutting them off.
        const long size = range_cast<long>(range_cast<int64_t>(length));
        // d2i advances the pointer it is given, so it gets a copy.
        const unsigned char* cursor = der;
        OCSP_RESPONSE* response = d2i_OCSP_RESPONSE(nullptr, &cursor, size);
        if (response == nullptr) {
            throw crypto::openssl::CSslExc("Failed to call d2i_OCSP_RESPONSE.");
        }
        return std::make_shared<COcspResponse>(response);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to parse ocsp response from der format.", e);
    }
}

}  // namespace ocsp
}  // namespace ssl
}  // namespace netlib
