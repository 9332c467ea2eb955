#include "network/name_resolution.h"

#include <netdb.h>

#include <algorithm>
#include <cstring>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/config/agent_options.h"
#include "CommonLib/errors/runtime_exc.h"
#include "network/network_endpoint.h"
#include "network/network_policy.h"

namespace io {
namespace net {

std::vector<SAddrInfo> GetAddrInfoFromName(const char* host, uint16_t port, int socket_type, int protocol) {
    const std::string host_text = host != nullptr ? host : "";
    const std::shared_ptr<CNetworkPolicy> policy = GetNetworkPolicy();
    const bool ipv4_disabled = policy->IsIPv4Disabled();
    const bool ipv6_disabled = policy->IsIPv6Disabled();
    if (ipv4_disabled && IsIPv4Address(host_text)) {
        throw exc::runtime_exc_t(
            "io::net::GetAddrInfoFromName: cannot resolve IPv4 address [%1]. IPv4 is disabled by policy",
            host_text);
    }
    if (ipv6_disabled && IsIPv6Address(host_text)) {
        throw exc::runtime_exc_t(
            "io::net::GetAddrInfoFromName: cannot resolve IPv6 address [%1]. IPv6 is disabled by policy",
            host_text);
    }

    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_socktype = socket_type;
    hints.ai_protocol = protocol;
    if (ipv6_disabled) {
        hints.ai_family = AF_INET;
    } else {
        hints.ai_family = AF_INET6;
        if (!ipv4_disabled) {
            hints.ai_flags = AI_V4MAPPED | AI_ALL;
        }
    }

    const std::string service = std::to_string(port);
    addrinfo* raw = nullptr;
    const int code = ::getaddrinfo(host, service.c_str(), &hints, &raw);
    if (raw == nullptr) {
        throw exc::runtime_exc_t("Failed to resolve name: %1. Error: %2", host_text, ::gai_strerror(code));
    }
    const boost::shared_ptr<addrinfo> list(raw, ::freeaddrinfo);

    std::vector<SAddrInfo> result;
    for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
        SAddrInfo info;
        info.socket_type = entry->ai_socktype;
        info.protocol = entry->ai_protocol;
        info.family = entry->ai_family;
        info.address_length = entry->ai_addrlen;
        std::memcpy(&info.address, entry->ai_addr, std::min<size_t>(entry->ai_addrlen, sizeof(info.address)));
        result.push_back(info);
    }

    const int32_t preference = CAgentOptions::Instance().GetEndpointResolvePreference();
    if (preference != 0 && preference != 1 && preference != 2) {
        throw exc::runtime_exc_t("Wrong endpoint resolving preference");
    }
    if (preference != 0) {
        const bool ipv4_first = preference == 1;
        // Stable, so that each group keeps the resolver's order.
        std::stable_sort(result.begin(), result.end(), [ipv4_first](const SAddrInfo& a, const SAddrInfo& b) {
            return ipv4_first ? IsIPv4OrMapped(a) && !IsIPv4OrMapped(b)
                              : !IsIPv4OrMapped(a) && IsIPv4OrMapped(b);
        });
    }
    return result;
}

}  // namespace net
}  // namespace io
