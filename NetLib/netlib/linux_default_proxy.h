// netlib::cpprest::CLinuxEnvDefaultProxy: the proxy that the proxy environment file names for a
// target, the discovery behind HTTP clients made without a proxy record of the caller's:
//
//   netlib::cpprest::CLinuxEnvDefaultProxy proxy(/*https=*/true);   // reads "https_proxy"
//   proxy.IsConfigured();            // a host and a port
//   proxy.IsBypassed("a.b");         // "no_proxy" names it
//
// The file holds KEY=VALUE lines (ReadConfigurationFile); the keys "http_proxy" (for http
// targets), "https_proxy" (for https targets) and "no_proxy" (comma-separated host patterns)
// are compared exactly, lower case; the process environment is not read. A proxy URI without
// a port (or with port 0) means port 3128; its user info "user:password" gives the
// credentials, taken as written (no percent-decoding).
//
// CLinuxGenericDefaultProxy answers the util::IDefaultProxy questions from the fields that a
// derived class supplies. Each object reads the file once, at construction, and is not changed
// afterwards; one thread uses it at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "NetLib/netlib/default_proxy.h"

namespace netlib {
namespace cpprest {

// Where the proxy settings of the process are kept.
constexpr const char kProxyEnvironmentFile[] = "/etc/kavor-environment";

class CLinuxGenericDefaultProxy : public util::IDefaultProxy {
public:
    ~CLinuxGenericDefaultProxy() override = default;

    // GetHost is not empty and GetPort is not 0.
    bool IsConfigured() override;
    // Exactly one entry: GetHost (as wide text) and GetPort.
    std::shared_ptr<std::vector<util::SHostPort>> GetProxies() override;
    // Over the no-proxy entries in order: an entry equal to the host; or, comparing the labels
    // between the dots from the last one backwards, an entry label "*" (whatever stands left of
    // it), or entry and host running out of labels together with every label equal. So "*.b.c"
    // matches "a.b.c" but not "b.c", ".b.c" only ".b.c", and "a.*" every host.
    bool IsBypassed(const std::string& host) override;

    // GetUserName is not empty.
    bool HasCredentials();

    virtual std::string GetUserName() = 0;
    virtual std::string GetPassword() = 0;
    virtual std::string GetHost() = 0;
    virtual uint16_t GetPort() = 0;
    virtual const std::vector<std::string>& GetNoProxyList() = 0;
};

class CLinuxEnvDefaultProxy : public CLinuxGenericDefaultProxy {
public:
    // Reads `path` (nothing there: unconfigured, nothing logged; unreadable: the reader's
    // warning, unconfigured). A port above 65535 throws exc::CRuntimeExcWithStack "Unable to
    // cast value from [i] to [t]. Value: [<port>]"; a value that is no URI throws
    // web::uri_exception; a failing status lookup throws std::filesystem::filesystem_error.
    explicit CLinuxEnvDefaultProxy(bool https, const std::string& path = kProxyEnvironmentFile);

    std::string GetUserName() override { return userName_; }
    std::string GetPassword() override { return password_; }
    std::string GetHost() override { return host_; }
    uint16_t GetPort() override { return port_; }
    const std::vector<std::string>& GetNoProxyList() override { return noProxy_; }

private:
    std::string host_;
    uint16_t port_ = 0;  // 0: none
    std::string userName_;
    std::string password_;
    std::vector<std::string> noProxy_;
};

// The proxy of https targets, for the CONNECT tunnel of the host-certificate retrieval.
class CLinuxHttpsDefaultProxy : public CLinuxEnvDefaultProxy {
public:
    explicit CLinuxHttpsDefaultProxy(const std::string& path = kProxyEnvironmentFile)
        : CLinuxEnvDefaultProxy(true, path) {}
};

}  // namespace cpprest
}  // namespace netlib
