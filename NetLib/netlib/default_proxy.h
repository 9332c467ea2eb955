// util::IDefaultProxy: the proxy that discovery found for HTTP clients, as the client factory
// (http_client_factory.h) and the host-certificate retrieval ask it: is one configured, which,
// and must a target host bypass it:
//
//   netlib::cpprest::CLinuxEnvDefaultProxy proxy(https);   // linux_default_proxy.h
//   if (proxy.IsConfigured() && !proxy.IsBypassed(host)) use((*proxy.GetProxies())[0]);
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace util {

// One proxy: its host and port.
struct SHostPort {
    std::wstring host;
    int port = 0;
};

class IDefaultProxy {
public:
    virtual ~IDefaultProxy() = default;
    virtual bool IsConfigured() = 0;
    // The proxies, in the order to try; may be null.
    virtual std::shared_ptr<std::vector<SHostPort>> GetProxies() = 0;
    // True when `host` must be reached without a proxy.
    virtual bool IsBypassed(const std::string& host) = 0;
};

}  // namespace util
