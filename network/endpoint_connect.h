// Connecting to the first reachable endpoint of a list. An endpoint is a host text and a port; a
// host may resolve to several addresses (name_resolution.h). Two strategies:
//
//   io::net::CNetworkEndpoint reached;
//   auto socket = io::net::Connect(context, endpoints, reached);            // one after another
//   auto socket = io::net::Connect(context, endpoints, reached, io::net::kConcurrentConnect, cache);
//
// - sequential: endpoint after endpoint and, within one, address after address, each address up
//   to SocketConnectionRetryCount attempts (0 reads as 1) with SocketConnectionRetryIntervalSec
//   seconds between them;
// - concurrent (the option bit 2 with two or more endpoints): every endpoint resolved first, each
//   distinct address (the same address under two endpoints or ports is dialled once, for the
//   first) tried on a thread of its own (each attempt on a new socket, since a socket whose
//   connect failed cannot connect again); the first connection wins and the others are cut short
//   by a shutdown of their sockets, which are closed once their threads have ended, so no thread
//   ever acts on a closed descriptor number.
//
// The result is a connected Boost.Asio socket on the caller's io_context, left in the blocking
// mode it had. Each connect is ConnectWithTimeout (socket_connect_helper.h); an availability
// cache, when given, orders the addresses and learns from every attempt. Failures are
// exceptions; no operation returns an unconnected socket. The calls block the caller; the
// concurrent one returns only once all of its threads have ended.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/shared_ptr.hpp>

#include "network/ip_availability_cache.h"
#include "network/network_endpoint.h"

namespace io {
namespace net {

using tcp_socket_ptr_t = boost::shared_ptr<boost::asio::ip::tcp::socket>;
using io_context_ptr_t = boost::shared_ptr<boost::asio::io_context>;
using ip_availability_cache_ptr_t = boost::shared_ptr<CIpAvailabilityCache>;

// The option bit of Connect that asks for the concurrent strategy; no other bit has an effect.
constexpr uint8_t kConcurrentConnect = 2;

// ConcurrentConnect when `options` has kConcurrentConnect and the list holds two or more
// endpoints, else SequentialConnect. `reached` is set to the list entry that connected.
tcp_socket_ptr_t Connect(const io_context_ptr_t& context, const std::vector<CNetworkEndpoint>& endpoints,
                         CNetworkEndpoint& reached, uint8_t options,
                         const ip_availability_cache_ptr_t& cache);
// Options 0, no cache.
tcp_socket_ptr_t Connect(const io_context_ptr_t& context, const std::vector<CNetworkEndpoint>& endpoints,
                         CNetworkEndpoint& reached);

// ConnectEndpoint of each endpoint in order; the first success wins. A failed endpoint (its
// resolution too) is remembered and the next one tried; when all failed, the last one's failure
// is thrown again. An empty list: exc::runtime_exc_t "Failed to connect to endpoints [<list>].".
tcp_socket_ptr_t SequentialConnect(const io_context_ptr_t& context,
                                   const std::vector<CNetworkEndpoint>& endpoints, CNetworkEndpoint& reached,
                                   const ip_availability_cache_ptr_t& cache);

// All distinct addresses at once (see above). A resolution failure ends it at once. Without a
// winner, each failed candidate's first line is written as the verbose line "Connection [%1]
// status: %2." and the first candidate's failure is thrown again ("Cannot connect to [<address>].
// Error: system:111 (Connection refused)"); with no failure at all "Failed to connect to
// endpoints [%1].". A thread that cannot be started cuts the started ones short, joins them and
// passes its error on.
tcp_socket_ptr_t ConcurrentConnect(const io_context_ptr_t& context,
                                   const std::vector<CNetworkEndpoint>& endpoints, CNetworkEndpoint& reached,
                                   const ip_availability_cache_ptr_t& cache);

// Every address of the endpoint, in order (by the cache when given), each up to the attempt
// count on a new socket. A resolution failure passes unchanged. All failed: exc::runtime_exc_t
// "Failed to connect to the endpoint [<host>:<port>]. <last error's message>" (the message
// "Host not found (authoritative)" when no connect was made at all).
tcp_socket_ptr_t ConnectEndpoint(const io_context_ptr_t& context, const CNetworkEndpoint& endpoint,
                                 const ip_availability_cache_ptr_t& cache);
tcp_socket_ptr_t ConnectEndpoint(const io_context_ptr_t& context, const CNetworkEndpoint& endpoint);

// The pause between two attempts at one address; synch::sleep_ms of the seconds by default (a
// signal does not shorten it). Tests put their own in to act between attempts; an empty function
// puts the default back. Each connect call reads it once, at its start.
using connect_retry_sleep_t = std::function<void(uint32_t seconds)>;
void SetConnectRetrySleep(connect_retry_sleep_t sleep);

}  // namespace net
}  // namespace io
