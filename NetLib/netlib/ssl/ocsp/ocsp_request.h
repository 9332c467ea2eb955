// netlib::ssl::ocsp::COcspRequest: an OCSP request for one certificate id, with a nonce
// (RFC 6960), as the direct OCSP check sends it to each responder in turn:
//
//   auto request = netlib::ssl::ocsp::CreateOcspRequest(id);   // the request takes the id over
//   std::vector<unsigned char> der = request->ToDer();
//
// The nonce (16 random bytes) is drawn once, when the request is made. One thread at a time.
#pragma once

#include <memory>
#include <vector>

#include <openssl/ocsp.h>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/cert_id.h"

namespace netlib {
namespace ssl {
namespace ocsp {

class COcspRequest {
public:
    // Takes ownership of `request` (may be null).
    explicit COcspRequest(OCSP_REQUEST* request) : request_(request) {}
    ~COcspRequest();
    COcspRequest(const COcspRequest&) = delete;
    COcspRequest& operator=(const COcspRequest&) = delete;

    OCSP_REQUEST* Get() const { return request_; }
    // The DER bytes; std::runtime_error "Failed to convert OCSP request to DER format".
    std::vector<unsigned char> ToDer() const;

private:
    OCSP_REQUEST* request_;
};

// A request for `id` with a nonce; the request owns the id afterwards (`id` is released).
// CSslExc "Failed to call OCSP_REQUEST_new.", "Failed to add nonce to request." or "Failed to
// add certificate id to request.", with the trace line "Failed to generate ocsp request.".
std::shared_ptr<COcspRequest> CreateOcspRequest(const boost::shared_ptr<crypto::openssl::CCertId>& id);

}  // namespace ocsp
}  // namespace ssl
}  // namespace netlib
