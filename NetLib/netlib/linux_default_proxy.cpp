#include "NetLib/netlib/linux_default_proxy.h"

#include <filesystem>

#include <cpprest/base_uri.h>

#include "CommonLib/config/env_config_file.h"
#include "CommonLib/errors/range_cast.h"
#include "CommonLib/text/string_split.h"
#include "CommonLib/text/text_encoding.h"

namespace netlib {
namespace cpprest {

namespace {

const uint16_t kDefaultProxyPort = 3128;

// The labels between the dots, every empty one kept ("" gives one empty label, ".b" two).
std::vector<std::string> host_labels_of(const std::string& host) {
    std::vector<std::string> labels;
    size_t start = 0;
    for (size_t dot = host.find('.'); dot != std::string::npos; dot = host.find('.', start)) {
        labels.push_back(host.substr(start, dot - start));
        start = dot + 1;
    }
    labels.push_back(host.substr(start));
    return labels;
}

}  // namespace

bool CLinuxGenericDefaultProxy::IsConfigured() {
    return !GetHost().empty() && GetPort() != 0;
}

std::shared_ptr<std::vector<util::SHostPort>> CLinuxGenericDefaultProxy::GetProxies() {
    auto proxies = std::make_shared<std::vector<util::SHostPort>>();
    proxies->push_back(util::SHostPort{util::utf8_to_wide(GetHost()), GetPort()});
    return proxies;
}

bool CLinuxGenericDefaultProxy::IsBypassed(const std::string& host) {
    const std::vector<std::string> host_labels = host_labels_of(host);
    for (const auto& entry : GetNoProxyList()) {
        if (entry == host) {
            return true;
        }
        const std::vector<std::string> entry_labels = host_labels_of(entry);
        size_t i = entry_labels.size() - 1;
        size_t j = host_labels.size() - 1;
        for (;;) {
            if (entry_labels[i] == "*") {
                return true;
            }
            if (entry_labels[i] != host_labels[j]) {
                break;
            }
            if (i == 0 && j == 0) {
                return true;
            }
            if (i == 0 || j == 0) {
                break;
            }
            --i;
            --j;
        }
    }
    return false;
}

bool CLinuxGenericDefaultProxy::HasCredentials() {
    return !GetUserName().empty();
}

CLinuxEnvDefaultProxy::CLinuxEnvDefaultProxy(bool https, const std::string& path) {
    if (!std::filesystem::exists(std::filesystem::status(path))) {
        return;
    }
    const configuration_map_t values = ReadConfigurationFile(path, false);
    const auto proxy = values.find(https ? "https_proxy" : "http_proxy");
    const web::uri uri(proxy == values.end() ? std::string() : proxy->second);
    host_ = uri.host();
    const std::string text = uri.to_string();
    // cpprestsdk reports a missing port as -1, which counts as 0 here.
    const int port = uri.port() < 0 ? 0 : uri.port();
    if (!text.empty() && text != "/" && port == 0) {
        port_ = kDefaultProxyPort;
    } else {
        port_ = range_cast<uint16_t>(port);
    }
    const std::string& user_info = uri.user_info();
    if (!user_info.empty()) {
        const size_t colon = user_info.find(':');
        userName_ = user_info.substr(0, colon);
        password_ = colon == std::string::npos ? std::string() : user_info.substr(colon + 1);
    }
    const auto no_proxy = values.find("no_proxy");
    if (no_proxy != values.end()) {
        noProxy_ = util::str_split_and_trim(no_proxy->second, ",", " ");
    }
}

}  // namespace cpprest
}  // namespace netlib
