// netlib::CreateHttpClient: the HTTP and HTTPS clients of the system (cpprestsdk), with the
// caller's proxy or the one the proxy environment file names, the certificate trust of
// ssl/server_certificate_trust.h for https targets and the caller's time-out:
//
//   auto client = netlib::CreateHttpClient(web::uri("http://crl.example/ca.crl"), true, 120,
//                                          boost::none, proxyConfig);
//   client.request(web::http::methods::GET).get();
//
// A proxy record with an empty endpoint means a direct connection (the file is not read); one
// with an endpoint serves every target host, with its credentials when it has a user name.
// Without a record, discovery (linux_default_proxy.h) gives the proxy "http://<host>:<port>"
// unless the target host is in the file's "no_proxy" list. Log lines go to the section "net";
// the password never appears in them. Each call reads the file again; the client owns its
// configuration.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include <cpprest/http_client.h>

#include "NetLib/netlib/linux_default_proxy.h"
#include "NetLib/netlib/proxy_config.h"
#include "NetLib/netlib/ssl/x509_cert_blob.h"

namespace netlib {

// The client configuration: the proxy, for https targets the certificate trust, and the
// time-out of `timeoutSec` seconds. `proxyEnvironmentPath` is where discovery reads. A proxy
// endpoint that is no URI throws web::uri_exception; the errors of discovery leave unchanged.
web::http::client::http_client_config MakeHttpClientConfig(
    const web::uri& baseUri, bool validateCertificates, int64_t timeoutSec,
    const boost::optional<std::vector<ssl::CX509CertBlob>>& trustedChain,
    const boost::optional<plug_common::ProxyConfig>& proxy,
    const std::string& proxyEnvironmentPath = cpprest::kProxyEnvironmentFile);

// Logs "Creating HTTP client. API URI: [<uri>]" and makes the client for `baseUri` with
// MakeHttpClientConfig.
web::http::client::http_client CreateHttpClient(
    const web::uri& baseUri, bool validateCertificates, int64_t timeoutSec,
    const boost::optional<std::vector<ssl::CX509CertBlob>>& trustedChain,
    const boost::optional<plug_common::ProxyConfig>& proxy,
    const std::string& proxyEnvironmentPath = cpprest::kProxyEnvironmentFile);
// The same, shared.
std::shared_ptr<web::http::client::http_client> CreateSharedHttpClient(
    const web::uri& baseUri, bool validateCertificates, int64_t timeoutSec,
    const boost::optional<std::vector<ssl::CX509CertBlob>>& trustedChain,
    const boost::optional<plug_common::ProxyConfig>& proxy,
    const std::string& proxyEnvironmentPath = cpprest::kProxyEnvironmentFile);

}  // namespace netlib
