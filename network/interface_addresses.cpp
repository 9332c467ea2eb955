#include "network/interface_addresses.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_section.h"
#include "network/network_policy.h"
#include "network/sock_addr.h"

namespace io {
namespace net {

namespace {

std::string address_text(const sockaddr* address) {
    char buffer[INET6_ADDRSTRLEN] = {};
    const void* bytes =
        address->sa_family == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr)
            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
    const socklen_t size = address->sa_family == AF_INET ? INET_ADDRSTRLEN : INET6_ADDRSTRLEN;
    if (::inet_ntop(address->sa_family, bytes, buffer, size) == nullptr) {
        return std::string();
    }
    return buffer;
}

sockaddr_storage to_ipv6_storage(const sockaddr* address, size_t size) {
    sockaddr_storage storage;
    std::memset(&storage, 0, sizeof(storage));
    std::memcpy(&storage, address, size);
    // The kernel leaves the family of a netmask unset on some interfaces.
    storage.ss_family = AF_INET6;
    return storage;
}

}  // namespace

IfAddrsInfoPtr::~IfAddrsInfoPtr() {
    if (list_ != nullptr) {
        ::freeifaddrs(list_);
    }
}

std::vector<std::string> GetInterfaceAddresses() {
    try {
        ifaddrs* raw = nullptr;
        if (::getifaddrs(&raw) != 0) {
            throw exc::runtime_exc_t("Unable to get interfaces: %1.", std::strerror(errno));
        }
        const IfAddrsInfoPtr list(raw);
        std::vector<std::string> result;
        for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
            if (entry->ifa_addr == nullptr) {
                continue;
            }
            const int family = entry->ifa_addr->sa_family;
            if (family != AF_INET && family != AF_INET6) {
                continue;
            }
            result.push_back(address_text(entry->ifa_addr));
        }
        return result;
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Unable to get information on network interfaces.", e);
    }
}

std::vector<SAdapterAddressInfo> GetAdapterAddresses() {
    logging::log_section_t& log = logging::general_section();
    log.verbose("Collecting ip addresses list.");
    const std::shared_ptr<CNetworkPolicy> policy = GetNetworkPolicy();
    const bool ipv4_disabled = policy->IsIPv4Disabled();
    const bool ipv6_disabled = policy->IsIPv6Disabled();

    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0) {
        throw exc::runtime_exc_t("Unable to get if adapters. Error code: [%1].", errno);
    }
    const boost::shared_ptr<IfAddrsInfoPtr> list = boost::make_shared<IfAddrsInfoPtr>(raw);
    log.verbose_at(1, "Successfully got interface adapters info");

    std::vector<SAdapterAddressInfo> result;
    for (const ifaddrs* entry = list->get(); entry != nullptr; entry = entry->ifa_next) {
        const std::string name = entry->ifa_name != nullptr ? entry->ifa_name : "";
        if (entry->ifa_addr == nullptr || entry->ifa_netmask == nullptr) {
            log.verbose_at(1, format_message("Adapter '%1' address or netmask is empty. flags '%2'", name,
                                             entry->ifa_flags));
            continue;
        }
        const int family = entry->ifa_addr->sa_family;
        log.verbose_at(1, format_message("Enumerating adapter '%1' info, family '%2', flags '%3'.", name,
                                         family, entry->ifa_flags));
        if ((entry->ifa_flags & IFF_LOOPBACK) != 0) {
            log.verbose_at(2, format_message("IP adapter '%1' is loopback interface.", name));
            continue;
        }
        if (family == AF_INET && !ipv4_disabled) {
            SAdapterAddressInfo info;
            info.kind = 0;
            info.address = address_text(entry->ifa_addr);
            info.netmask = address_text(entry->ifa_netmask);
            info.adapter_name = name;
            log.verbose_at(2,
                           format_message("Got ipv4 address: %1, Netmask: %2", info.address, info.netmask));
            result.push_back(info);
        } else if (family == AF_INET6 && !ipv6_disabled) {
            SAdapterAddressInfo info;
            info.kind = 1;
            info.address = address_text(entry->ifa_addr);
            log.verbose_at(2, format_message("Got ipv6 address: %1", info.address));
            info.netmask = SockAddrToString(to_ipv6_storage(entry->ifa_netmask, sizeof(sockaddr_in6)));
            info.scope_id = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_scope_id;
            info.adapter_name = name;
            result.push_back(info);
        }
    }
    return result;
}

}  // namespace net
}  // namespace io
