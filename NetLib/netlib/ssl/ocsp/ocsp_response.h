// netlib::ssl::ocsp::COcspResponse: an OCSP response as a responder sent it (RFC 6960):
//
//   auto response = netlib::ssl::ocsp::ParseOcspResponse(der.data(), der.size());
//   if (response->GetStatus() == OCSP_RESPONSE_STATUS_SUCCESSFUL) response->GetBasicResponse();
//
// One thread at a time.
#pragma once

#include <cstddef>
#include <memory>

#include <openssl/ocsp.h>

#include "NetLib/netlib/ssl/ocsp/ocsp_basic_response.h"

namespace netlib {
namespace ssl {
namespace ocsp {

class COcspResponse {
public:
    // Takes ownership of `response` (may be null).
    explicit COcspResponse(OCSP_RESPONSE* response) : response_(response) {}
    ~COcspResponse();
    COcspResponse(const COcspResponse&) = delete;
    COcspResponse& operator=(const COcspResponse&) = delete;

    OCSP_RESPONSE* Get() const { return response_; }
    // OCSPResponseStatus: 0 successful, 1 malformedRequest, 2 internalError, 3 tryLater, 5
    // sigRequired, 6 unauthorized.
    int GetStatus() const;
    // The basic response, or an empty pointer when the response carries none.
    std::shared_ptr<COcspBasicResponse> GetBasicResponse() const;

private:
    OCSP_RESPONSE* response_;
};

// The response of the DER bytes. A length beyond a signed 64-bit value throws the cast error;
// CSslExc "Failed to call d2i_OCSP_RESPONSE." (also for no bytes); trace line "Failed to parse
// ocsp response from der format.".
std::shared_ptr<COcspResponse> ParseOcspResponse(const unsigned char* der, size_t length);

}  // namespace ocsp
}  // namespace ssl
}  // namespace netlib
