// netlib::ssl::ocsp::COcspDirectRequester: asks the OCSP responders that a certificate names
// (its authority information access) for the certificate's status, one after the other, with
// one request and one nonce for all of them:
//
//   netlib::ssl::ocsp::COcspDirectRequester requester(proxy, 30);
//   std::shared_ptr<COcspResponse> response = requester.RequestOcsp(cert, issuer);
//   if (response) COcspResponseApplier(response).FindCertStatus(cert, issuer);
//
// RequestOcsp sends POST requests over the HTTP client of http_client_factory.h (time-out
// 30 s, the requester's proxy); the first response that has a basic response and status
// successful ends the search, unless its nonce differs from the request's, which ends the
// search without result (a response without nonce is accepted: its validity period, checked
// where its statuses are read, bounds how old it may be). SendRequest with QueryResponder is
// the direct transport over an OpenSSL connect BIO (plain HTTP only). Log lines go to the
// section "net". One requester serves one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <openssl/bio.h>
#include <openssl/ocsp.h>

#include <boost/optional.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "NetLib/netlib/proxy_config.h"
#include "NetLib/netlib/ssl/ocsp/ocsp_request.h"
#include "NetLib/netlib/ssl/ocsp/ocsp_response.h"

namespace netlib {
namespace ssl {
namespace ocsp {

class COcspDirectRequester {
public:
    // `timeoutSec`: the waits of the direct transport.
    COcspDirectRequester(boost::optional<plug_common::ProxyConfig> proxy, int32_t timeoutSec)
        : proxy_(std::move(proxy)), timeout_(timeoutSec) {}

    // The first usable response of the certificate's responders, or an empty pointer (no
    // responder URL: info "No ocsp urls provided for <subject>"; none usable; a nonce mismatch
    // or another failure: error "Failed to get ocsp direct response for certificate:
    // <subject>"). Never throws.
    std::shared_ptr<COcspResponse> RequestOcsp(const crypto::openssl::CX509& cert,
                                               const crypto::openssl::CX509& issuer);
    // POSTs the request's DER as "application/ocsp-request" to `url` and parses the answer; a
    // status outside 200..299 is "Server error <code>: <reason>". Any failure: warning "Failed
    // to send ocsp request via cpp rest to URL: <url>" and an empty pointer. Never throws.
    std::shared_ptr<COcspResponse> SendRequestViaHttpClient(const COcspRequest& request,
                                                            const std::string& url);
    // The same over the direct transport: an https URL (warning "Ignoring OCSP url [<url>]:
    // SSL is not supported") or one without port (warning "Ignoring OCSP url [<url>]: port
    // does not probided") is not tried; a failure is the warning "Failed to send ocsp request
    // to URL: <url>". Never throws.
    std::shared_ptr<COcspResponse> SendRequest(const COcspRequest& request, const std::string& url);
    // One exchange over the connect BIO `bio` with waits of `timeoutSec` seconds each ("Timeout
    // on connect", "Timeout on request"); the trace line "Failed to query OCSP responder at
    // '<host>'" on failure.
    static std::shared_ptr<COcspResponse> QueryResponder(BIO* bio, const std::string& path,
                                                         const std::string& host, OCSP_REQUEST* request,
                                                         int32_t timeoutSec);
    // CreateOcspRequest.
    static std::shared_ptr<COcspRequest> CreateRequest(const boost::shared_ptr<crypto::openssl::CCertId>& id);

private:
    boost::optional<plug_common::ProxyConfig> proxy_;
    int32_t timeout_;
};

}  // namespace ocsp
}  // namespace ssl
}  // namespace netlib
