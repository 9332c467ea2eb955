#include "network/network_policy.h"

#include "CommonLib/logging/log_section.h"

namespace io {
namespace net {

void CNetworkPolicy::DisableIPv4() {
    logging::general_section().message("Global network policy: IPv4 disabled");
    ipv4_disabled_.store(true);
}

void CNetworkPolicy::DisableIPv6() {
    logging::general_section().message("Global network policy: IPv6 disabled");
    ipv6_disabled_.store(true);
}

void CNetworkPolicy::EnableLedbat() {
    logging::general_section().message("Global network policy: LEDBAT enabled");
    ledbat_enabled_.store(true);
}

std::shared_ptr<CNetworkPolicy> GetNetworkPolicy() {
    static const std::shared_ptr<CNetworkPolicy> policy = std::make_shared<CNetworkPolicy>();
    return policy;
}

}  // namespace net
}  // namespace io
