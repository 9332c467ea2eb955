#include "network/sock_addr.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/threads/errno_exc.h"

namespace io {
namespace net {

namespace {

const sockaddr_in& as_ipv4(const sockaddr_storage& address) {
    return reinterpret_cast<const sockaddr_in&>(address);
}
const sockaddr_in6& as_ipv6(const sockaddr_storage& address) {
    return reinterpret_cast<const sockaddr_in6&>(address);
}
sockaddr_in& as_ipv4(sockaddr_storage& address) {
    return reinterpret_cast<sockaddr_in&>(address);
}
sockaddr_in6& as_ipv6(sockaddr_storage& address) {
    return reinterpret_cast<sockaddr_in6&>(address);
}

sockaddr_storage zeroed_address() {
    sockaddr_storage address;
    std::memset(&address, 0, sizeof(address));
    return address;
}

[[noreturn]] void throw_unknown_family(int family) {
    throw exc::runtime_exc_t("Unknown address family: '%1'", family);
}

std::string address_text(int family, const void* address, socklen_t size) {
    char buffer[INET6_ADDRSTRLEN] = {};
    if (::inet_ntop(family, address, buffer, size) == nullptr) {
        throw posix::errno_exc_t("Cannot get string representation of IP address", errno);
    }
    return buffer;
}

template <typename Address>
Address parse_address(int family, const std::string& text) {
    Address parsed;
    std::memset(&parsed, 0, sizeof(parsed));
    const int result = ::inet_pton(family, text.c_str(), &parsed);
    if (result < 0) {
        throw posix::errno_exc_t("inet_pton failed for address: [%1]", text, errno);
    }
    if (result == 0) {
        throw exc::runtime_exc_t("[%1] doesn't contain correct IPv4 or IPv6 address", text);
    }
    return parsed;
}

void set_int_option(int descriptor, int level, int name, int value) {
    if (::setsockopt(descriptor, level, name, &value, sizeof(value)) != 0) {
        throw exc::runtime_exc_t("Unable to update socket keep-alive settings. Error code: [%1].", errno);
    }
}

}  // namespace

bool IsIPv4OrMapped(const SAddrInfo& info) {
    if (info.family == AF_INET) {
        return true;
    }
    static const uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(&as_ipv6(info.address).sin6_addr, kMappedPrefix, sizeof(kMappedPrefix)) == 0;
}

int GetSockAddrLength(const sockaddr_storage& address) {
    switch (address.ss_family) {
        case AF_UNIX:
            return sizeof(sockaddr_un);
        case AF_INET:
            return sizeof(sockaddr_in);
        default:
            return sizeof(sockaddr_in6);
    }
}

uint16_t GetSockAddrPort(const sockaddr_storage& address) {
    switch (address.ss_family) {
        case AF_INET:
            return ntohs(as_ipv4(address).sin_port);
        case AF_INET6:
            return ntohs(as_ipv6(address).sin6_port);
        default:
            throw_unknown_family(address.ss_family);
    }
}

std::string SockAddrToString(const sockaddr_storage& address) {
    switch (address.ss_family) {
        case AF_INET:
            return address_text(AF_INET, &as_ipv4(address).sin_addr, INET_ADDRSTRLEN);
        case AF_INET6:
            return address_text(AF_INET6, &as_ipv6(address).sin6_addr, INET6_ADDRSTRLEN);
        case AF_UNIX: {
            const sockaddr_un& local = reinterpret_cast<const sockaddr_un&>(address);
            return std::string(local.sun_path, ::strnlen(local.sun_path, sizeof(local.sun_path)));
        }
        default:
            throw_unknown_family(address.ss_family);
    }
}

std::string SockAddrToEndpointString(const sockaddr_storage& address) {
    switch (address.ss_family) {
        case AF_INET:
            return SockAddrToString(address) + ":" + std::to_string(GetSockAddrPort(address));
        case AF_INET6:
            return "[" + SockAddrToString(address) + "]:" + std::to_string(GetSockAddrPort(address));
        case AF_UNIX:
            return SockAddrToString(address);
        default:
            throw_unknown_family(address.ss_family);
    }
}

sockaddr_storage ToIPv4MappedSockAddr(const sockaddr_storage& ipv4) {
    if (ipv4.ss_family != AF_INET) {
        throw exc::runtime_exc_t("Cannot convert address '%1' to IPv4-mapped", SockAddrToString(ipv4));
    }
    sockaddr_storage result = zeroed_address();
    sockaddr_in6& mapped = as_ipv6(result);
    mapped.sin6_family = AF_INET6;
    mapped.sin6_port = as_ipv4(ipv4).sin_port;
    const uint32_t value = as_ipv4(ipv4).sin_addr.s_addr;
    uint8_t* bytes = mapped.sin6_addr.s6_addr;
    bytes[10] = 0xFF;
    bytes[11] = 0xFF;
    bytes[12] = static_cast<uint8_t>(value >> 24);
    bytes[13] = static_cast<uint8_t>(value >> 16);
    bytes[14] = static_cast<uint8_t>(value >> 8);
    bytes[15] = static_cast<uint8_t>(value);
    return result;
}

sockaddr_storage FromIPv4MappedSockAddr(const sockaddr_storage& ipv6) {
    if (ipv6.ss_family != AF_INET6) {
        throw exc::runtime_exc_t("Cannot convert address '%1' from IPv4-mapped to IPv4",
                                 SockAddrToString(ipv6));
    }
    const sockaddr_in6& mapped = as_ipv6(ipv6);
    if (!IN6_IS_ADDR_V4MAPPED(&mapped.sin6_addr)) {
        throw exc::runtime_exc_t("Address '%1' is not IPv4-Mapped", SockAddrToString(ipv6));
    }
    sockaddr_storage result = zeroed_address();
    sockaddr_in& plain = as_ipv4(result);
    plain.sin_family = AF_INET;
    plain.sin_port = mapped.sin6_port;
    std::memcpy(&plain.sin_addr.s_addr, mapped.sin6_addr.s6_addr + 12, 4);
    return result;
}

sockaddr_storage ToIPv4SockAddr(const SAddrInfo& info) {
    if (info.family == AF_INET) {
        return info.address;
    }
    if (IsIPv4OrMapped(info)) {
        return FromIPv4MappedSockAddr(info.address);
    }
    throw exc::runtime_exc_t("Cannot convert IPv6 sockaddr to IPv4: '%1'", SockAddrToString(info.address));
}

sockaddr_storage MaskSockAddrPrefix(const sockaddr_storage& ipv6, uint8_t prefix) {
    sockaddr_storage result = ipv6;
    if (prefix == 0 || prefix >= 128) {
        return result;
    }
    uint8_t* bytes = as_ipv6(result).sin6_addr.s6_addr;
    const size_t whole = prefix / 8;
    const unsigned rest = prefix % 8;
    size_t next = whole;
    if (rest != 0) {
        bytes[whole] &= static_cast<uint8_t>(0xFF << (8 - rest));
        ++next;
    }
    std::memset(bytes + next, 0, 16 - next);
    return result;
}

uint32_t ParseIPv4Address(const std::string& text) {
    return parse_address<in_addr>(AF_INET, text).s_addr;
}

in6_addr ParseIPv6Address(const std::string& text) {
    return parse_address<in6_addr>(AF_INET6, text);
}

int GetSocketFamily(int descriptor) {
    int family = 0;
    socklen_t length = sizeof(family);
    if (::getsockopt(descriptor, SOL_SOCKET, SO_DOMAIN, &family, &length) != 0) {
        throw posix::errno_exc_t("getsockopt failed on trying to detect address family for socket", errno);
    }
    return family;
}

void SetIPv6Only(int descriptor, bool only) {
    const int value = only ? 1 : 0;
    if (::setsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &value, sizeof(value)) != 0) {
        throw posix::errno_exc_t("Can't set IPV6_V6ONLY socket option to %1", only ? "true" : "false", errno);
    }
}

void SetSocketKeepAlive(int descriptor, uint64_t idle_ms, uint64_t interval_ms, int32_t count) {
    set_int_option(descriptor, SOL_SOCKET, SO_KEEPALIVE, 1);
    set_int_option(descriptor, IPPROTO_TCP, TCP_KEEPCNT, count);
    set_int_option(descriptor, IPPROTO_TCP, TCP_KEEPIDLE, static_cast<int>(idle_ms / 1000));
    set_int_option(descriptor, IPPROTO_TCP, TCP_KEEPINTVL, static_cast<int>(interval_ms / 1000));
}

void SetDefaultKeepAlive(boost::asio::ip::tcp::socket& socket) {
    SetSocketKeepAlive(socket.native_handle(), 15000, 2000, 5);
}

void SetLedbat(int /*descriptor*/, bool /*enable*/) {}

void SetLoopbackFastPath(int /*descriptor*/, bool /*enable*/) {}

}  // namespace net
}  // namespace io
