// netlib::ssl::ConfigureServerCertificateTrust: how an HTTPS client made by CreateHttpClient
// (http_client_factory.h) trusts the server's certificate:
//
//   web::http::client::http_client_config config;
//   netlib::ssl::ConfigureServerCertificateTrust(config, true, uri, boost::none, 30);
//
// With validation the TLS contexts of the client refuse SSLv3, TLS 1.0 and TLS 1.1 (only SSLv3
// when the common-library context allows older protocols), and the library verifies the chain
// against the system's certificate authorities and the certificate against the host name.
// The configuration and its callback keep no reference to the caller's data.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/asio/ssl/context.hpp>
#include <boost/optional.hpp>

#include <cpprest/http_client.h>

#include "NetLib/netlib/ssl/x509_cert_blob.h"

namespace netlib {
namespace ssl {

// Without `validate`: certificate validation off and nothing else set (not even the time-out).
// Otherwise the protocol floor on each new TLS context and the time-out of `timeoutSec` seconds.
// A trusted chain is not yet used: the client trusts the system's authorities.
void ConfigureServerCertificateTrust(web::http::client::http_client_config& config, bool validate,
                                     const web::uri& uri,
                                     const boost::optional<std::vector<CX509CertBlob>>& trustedChain,
                                     int64_t timeoutSec);

// The protocol floor on `ctx` (SSL_OP_NO_SSLv3, SSL_OP_NO_TLSv1, SSL_OP_NO_TLSv1_1; only the
// first with legacy protocols allowed).
void ApplyProtocolFloor(boost::asio::ssl::context& ctx);

}  // namespace ssl
}  // namespace netlib
