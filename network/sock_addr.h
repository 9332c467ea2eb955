// The socket address layer of io::net: one 128-byte address value (sockaddr_storage) laid out as
// the platform's sockaddr_in (family 2), sockaddr_in6 (10) or sockaddr_un (1), ports and
// addresses in network byte order, with its conversions, and the options every TCP socket of the
// system gets:
//
//   const io::net::SAddrInfo& first = io::net::GetAddrInfoFromName("::1", 6960, SOCK_STREAM,
//                                                                   IPPROTO_TCP).front();
//   io::net::SockAddrToEndpointString(first.address);          // "[::1]:6960"
//   io::net::SetSocketKeepAlive(fd, 15000, 2000, 5);            // 15 s idle, 2 s interval
//
// A runtime error below is exc::runtime_exc_t, an errno error posix::errno_exc_t with the errno
// of the failing call. Every conversion zeroes its new address over all 128 bytes first. No
// state: any thread may call anything here.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

#include <boost/asio/ip/tcp.hpp>

namespace io {
namespace net {

// One resolved address (name_resolution.h), self-contained.
struct SAddrInfo {
    int32_t socket_type = 0;      // ai_socktype
    int32_t protocol = 0;         // ai_protocol
    int32_t family = 0;           // ai_family
    uint64_t address_length = 0;  // ai_addrlen
    sockaddr_storage address{};   // its first address_length bytes copied from ai_addr
};

// True for family 2, or when bytes 8 to 15 of the address are zero and bytes 16 to 19 are
// 00 00 FF FF (the IPv4-mapped prefix), whatever the family field says.
bool IsIPv4OrMapped(const SAddrInfo& info);

// 110 for family 1, 16 for family 2, 28 for any other.
int GetSockAddrLength(const sockaddr_storage& address);
// The port in host byte order (families 2 and 10); another family: runtime error "Unknown
// address family: '<family>'".
uint16_t GetSockAddrPort(const sockaddr_storage& address);
// The address without port: dotted IPv4, IPv6 without scope or brackets, or the socket path;
// another family: "Unknown address family: '<family>'"; inet_ntop failing: errno error "Cannot
// get string representation of IP address".
std::string SockAddrToString(const sockaddr_storage& address);
// "a.b.c.d:port", "[v6]:port", or the socket path alone; otherwise as SockAddrToString.
std::string SockAddrToEndpointString(const sockaddr_storage& address);

// Family 10, the port of `ipv4` and ::ffff:w.x.y.z where w.x.y.z are the four bytes of the
// IPv4 address field read as a host-byte-order number, most significant first. A caller with an
// address in network byte order on a little-endian host gets it reversed: the socket class keeps
// its loopback address in host byte order for this call. Another family: runtime error "Cannot
// convert address '<SockAddrToString>' to IPv4-mapped".
sockaddr_storage ToIPv4MappedSockAddr(const sockaddr_storage& ipv4);
// Family 2, the same port, and the last four bytes of the IPv6 address unchanged (network byte
// order). Not family 10: "Cannot convert address '%1' from IPv4-mapped to IPv4"; family 10 but
// not mapped: "Address '%1' is not IPv4-Mapped".
sockaddr_storage FromIPv4MappedSockAddr(const sockaddr_storage& ipv6);
// Family 2: its address unchanged; IPv4-mapped: FromIPv4MappedSockAddr; otherwise runtime error
// "Cannot convert IPv6 sockaddr to IPv4: '%1'".
sockaddr_storage ToIPv4SockAddr(const SAddrInfo& info);
// A copy whose IPv6 address keeps its first `prefix` bits, the rest zero, for 1 to 127; 0 and
// 128 or more return the copy unchanged. Port, flow information and scope id stay.
sockaddr_storage MaskSockAddrPrefix(const sockaddr_storage& ipv6, uint8_t prefix);

// inet_pton: the IPv4 address in network byte order / the 16 IPv6 bytes. A text that is no
// address: runtime error "[<text>] doesn't contain correct IPv4 or IPv6 address"; inet_pton
// failing: errno error "inet_pton failed for address: [<text>]". A "%scope" is not accepted.
uint32_t ParseIPv4Address(const std::string& text);
in6_addr ParseIPv6Address(const std::string& text);

// SO_DOMAIN of the socket; failure: errno error "getsockopt failed on trying to detect address
// family for socket".
int GetSocketFamily(int descriptor);
// IPV6_V6ONLY 1 or 0; failure: errno error "Can't set IPV6_V6ONLY socket option to true"
// (or "false").
void SetIPv6Only(int descriptor, bool only);
// SO_KEEPALIVE 1, TCP_KEEPCNT `count`, TCP_KEEPIDLE and TCP_KEEPINTVL in whole seconds (the
// milliseconds divided by 1000, truncated), in that order; the first failure stops with the
// runtime error "Unable to update socket keep-alive settings. Error code: [<errno>].".
void SetSocketKeepAlive(int descriptor, uint64_t idle_ms, uint64_t interval_ms, int32_t count);
// SetSocketKeepAlive on the socket's descriptor with 15000 ms, 2000 ms and 5 probes.
void SetDefaultKeepAlive(boost::asio::ip::tcp::socket& socket);

// The per-socket hooks that socket creation calls for LEDBAT congestion control (with true, when
// the network policy enables it) and the listener for the loopback fast path (with false). This
// platform has neither; both do nothing.
void SetLedbat(int descriptor, bool enable);
void SetLoopbackFastPath(int descriptor, bool enable);

}  // namespace net
}  // namespace io
