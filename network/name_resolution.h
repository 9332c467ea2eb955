// io::net::GetAddrInfoFromName: the one place where a host name is resolved. It obeys the network
// policy (network_policy.h: IPv4 or IPv6 switched off) and the agent option
// EndpointResolvePreference (0 no preference, 1 IPv4 first, 2 IPv6 first):
//
//   for (const io::net::SAddrInfo& a : io::net::GetAddrInfoFromName("backup01", 6960, SOCK_STREAM,
//                                                                   IPPROTO_TCP)) { ... }
//
// With neither family off the resolver is asked for IPv6 with AI_V4MAPPED | AI_ALL, so IPv4
// addresses come back IPv4-mapped beside the native IPv6 ones; with IPv6 off it is asked for
// IPv4 alone, with IPv4 off for native IPv6 alone. May run on many threads at once.
#pragma once

#include <cstdint>
#include <vector>

#include "network/sock_addr.h"

namespace io {
namespace net {

// Failures (exc::runtime_exc_t):
//   an IPv4 literal with IPv4 off (before any resolver call)
//       "io::net::GetAddrInfoFromName: cannot resolve IPv4 address [<host>]. IPv4 is disabled by policy"
//   an IPv6 literal (a "%scope" allowed) with IPv6 off
//       "io::net::GetAddrInfoFromName: cannot resolve IPv6 address [<host>]. IPv6 is disabled by policy"
//   the resolver gives nothing   "Failed to resolve name: <host>. Error: <gai_strerror text>"
//   a preference other than 0, 1 or 2   "Wrong endpoint resolving preference"
// The records come in the resolver's order; preference 1 moves every IPv4 or IPv4-mapped
// record before the others, 2 the reverse, each group keeping that order.
std::vector<SAddrInfo> GetAddrInfoFromName(const char* host, uint16_t port, int socket_type, int protocol);

}  // namespace net
}  // namespace io
