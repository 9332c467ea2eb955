// plug_common::ProxyConfig: the optional HTTP proxy through which CRL downloads, OCSP requests
// and host-certificate retrieval go out. An empty endpoint means a direct connection:
//
//   plug_common::ProxyConfig proxy{"http://proxy.example:3128", "user", "secret"};
//   if (proxy.HasEndpoint()) use_proxy(proxy.endpoint, proxy.HasCredentials());
//
// The password is a secret: it is never logged (log lines say only whether credentials are
// present). A plain value; copies share nothing.
#pragma once

#include <string>

namespace plug_common {

struct ProxyConfig {
    std::string endpoint;  // proxy URI text, for example "http://host:3128"
    std::string username;
    std::string password;

    // The endpoint text is not empty.
    bool HasEndpoint() const { return !endpoint.empty(); }
    // The user name is not empty (the password alone does not count).
    bool HasCredentials() const { return !username.empty(); }
};

// Endpoint, user name and password all equal, byte for byte.
inline bool operator==(const ProxyConfig& a, const ProxyConfig& b) {
    return a.endpoint == b.endpoint && a.username == b.username && a.password == b.password;
}
inline bool operator!=(const ProxyConfig& a, const ProxyConfig& b) {
    return !(a == b);
}

}  // namespace plug_common
