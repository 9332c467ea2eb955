#include "NetLib/netlib/http_client_factory.h"

#include <chrono>

#include "CommonLib/text/text_encoding.h"
#include "NetLib/netlib/ssl/server_certificate_trust.h"
#include "network/net_section.h"

namespace netlib {

namespace {

// The proxy that discovery gives for `baseUri`, if any.
void discover_proxy(web::http::client::http_client_config& config, const web::uri& baseUri, bool https,
                    const std::string& proxyEnvironmentPath) {
    logging::log_section_t& log = io::net::net_section();
    cpprest::CLinuxEnvDefaultProxy proxy(https, proxyEnvironmentPath);
    std::string user;
    std::string password;
    if (proxy.HasCredentials()) {
        user = proxy.GetUserName();
        password = proxy.GetPassword();
    }
    if (!proxy.IsConfigured()) {
        return;
    }
    const auto proxies = proxy.GetProxies();
    if (!proxies || proxies->empty()) {
        log.warning("OS default proxy reports as configured, but no proxies are returned");
        return;
    }
    if (proxies->size() > 1) {
        log.message("Configured multiple proxies, but only the first will be used");
    }
    const util::SHostPort& first = proxies->front();
    // An http proxy for https targets too: the library tunnels through it with CONNECT.
    const web::uri proxy_uri("http://" + util::wide_to_utf8(first.host) + ":" +
                             std::to_string(static_cast<uint16_t>(first.port)));
    web::web_proxy web_proxy(proxy_uri);
    if (!user.empty()) {
        web_proxy.set_credentials(web::credentials(user, password));
    }
    if (proxy.IsBypassed(baseUri.host())) {
        return;
    }
    log.message("Using OS default HTTP proxy: [%1]", proxy_uri.to_string());
    config.set_proxy(web_proxy);
}

}  // namespace

web::http::client::http_client_config MakeHttpClientConfig(
    const web::uri& baseUri, bool validateCertificates, int64_t timeoutSec,
    const boost::optional<std::vector<ssl::CX509CertBlob>>& trustedChain,
    const boost::optional<plug_common::ProxyConfig>& proxy, const std::string& proxyEnvironmentPath) {
    web::http::client::http_client_config config;
    const bool https = baseUri.scheme() == "https";
    if (proxy) {
        if (proxy->HasEndpoint()) {
            io::net::net_section().message("HTTP proxy: [%1], has credentials: [%2]", proxy->endpoint,
                                           proxy->HasCredentials());
            web::web_proxy web_proxy{web::uri(proxy->endpoint)};
            if (proxy->HasCredentials()) {
                web_proxy.set_credentials(web::credentials(proxy->username, proxy->password));
            }
            config.set_proxy(web_proxy);
        }
    } else {
        discover_proxy(config, baseUri, https, proxyEnvironmentPath);
    }
    if (https) {
        ssl::ConfigureServerCertificateTrust(config, validateCertificates, baseUri, trustedChain, timeoutSec);
    }
    config.set_timeout(std::chrono::microseconds(timeoutSec * 1000000));
    return config;
}

web::http::client::http_client CreateHttpClient(
    const web::uri& baseUri, bool validateCertificates, int64_t timeoutSec,
    const boost::optional<std::vector<ssl::CX509CertBlob>>& trustedChain,
    const boost::optional<plug_common::ProxyConfig>& proxy, const std::string& proxyEnvironmentPath) {
    io::net::net_section().message("Creating HTTP client. API URI: [%1]", baseUri.to_string());
    return web::http::client::http_client(
        baseUri, MakeHttpClientConfig(baseUri, validateCertificates, timeoutSec, trustedChain, proxy,
                                      proxyEnvironmentPath));
}

std::shared_ptr<web::http::client::http_client> CreateSharedHttpClient(
    const web::uri& baseUri, bool validateCertificates, int64_t timeoutSec,
    const boost::optional<std::vector<ssl::CX509CertBlob>>& trustedChain,
    const boost::optional<plug_common::ProxyConfig>& proxy, const std::string& proxyEnvironmentPath) {
    io::net::net_section().message("Creating HTTP client. API URI: [%1]", baseUri.to_string());
    return std::make_shared<web::http::client::http_client>(
        baseUri, MakeHttpClientConfig(baseUri, validateCertificates, timeoutSec, trustedChain, proxy,
                                      proxyEnvironmentPath));
}

}  // namespace netlib
