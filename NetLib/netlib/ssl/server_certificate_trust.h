// netlib::ssl::ConfigureServerCertificateTrust: how an HTTPS client made by CreateHttpClient
// (http_client_factory.h) trusts the server's certificate:
//
//   web::http::client::http_client_config config;
//   netlib::ssl::ConfigureServerCertificateTrust(config, true, uri, boost::none, 30);
//   netlib::ssl::ValidateServerCertificate(uri, std::string("A1B2..."), 30);   // pinned thumbprint
//
// With validation the TLS contexts of the client refuse SSLv3, TLS 1.0 and TLS 1.1 (only SSLv3
// when the common-library context allows older protocols). Default trust: the system's
// authorities, the host checked by OpenSSL (IP addresses against the certificate's addresses)
// and the revocation of the chain (CCertUtils::CheckHostRevocation). A trusted chain is tried
// once with CCertUtils::RetrieveHostCertificate at configuration time. A thumbprint trusts the
// server whose certificate has that SHA-1 thumbprint (upper-case hex) in the process-wide
// registry, which only grows. The per-certificate callbacks sit on each TLS context (its chain
// verification, in place of the library's host-name check), run on the library's I/O threads
// and keep their own copies of host or chain. Log lines go to the section "net".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/ssl/context.hpp>
#include <boost/optional.hpp>

#include <cpprest/http_client.h>

#include "NetLib/netlib/ssl/x509_cert_blob.h"

namespace netlib {
namespace ssl {

// Without `validate`: certificate validation off and nothing else set (not even the time-out).
// Otherwise the trusted chain's trust or the default trust, and the time-out of `timeoutSec`
// seconds. A chain whose first certificate is not the server's, on a server OpenSSL cannot
// verify with it, throws exc::runtime_exc_t "Unknown server certificate"; the retrieval's
// failures pass through.
void ConfigureServerCertificateTrust(web::http::client::http_client_config& config, bool validate,
                                     const web::uri& uri,
                                     const boost::optional<std::vector<CX509CertBlob>>& trustedChain,
                                     int64_t timeoutSec);
// The same with a thumbprint (hex, either case, registered as written; only upper case ever
// matches) in place of a chain. Not 20 bytes: "Invalid certificate thumbprint size: <n>
// (<text>)"; no hex: util::hex_to_bytes's error.
void ConfigureServerCertificateTrustByThumbprint(web::http::client::http_client_config& config, bool validate,
                                                 const web::uri& uri,
                                                 const boost::optional<std::string>& thumbprint,
                                                 int64_t timeoutSec);
// Returns once a HEAD request to `uri` over a connection trusted as the thumbprint (or default
// trust) says got any response; any failure gets the trace line "Failed to validate
// certificate. Endpoint: [<uri>]. Thumbprint: [<text or undefined>]".
void ValidateServerCertificate(const web::uri& uri, const boost::optional<std::string>& thumbprint,
                               int64_t timeoutSec);

// The protocol floor on `ctx` (SSL_OP_NO_SSLv3, SSL_OP_NO_TLSv1, SSL_OP_NO_TLSv1_1; only the
// first with legacy protocols allowed).
void ApplyProtocolFloor(boost::asio::ssl::context& ctx);

}  // namespace ssl
}  // namespace netlib
