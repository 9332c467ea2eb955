// io::net::CIpAvailabilityCache: which addresses accepted or refused a connection, shared by the
// connect operations that receive it (endpoint_connect.h), which try the addresses that accepted
// first and those that refused last:
//
//   auto cache = boost::make_shared<io::net::CIpAvailabilityCache>();
//   io::net::Connect(context, endpoints, reached, 0, cache);   // marks what it tried
//
// The key of an address is its text without port, IPv4-mapped addresses in their IPv4 form: the
// marks of one address count for every port, and 127.0.0.1 and ::ffff:127.0.0.1 share one.
// Marks never expire; they are overwritten or dropped all at once. Every access is serialised
// by the cache's mutex, so any number of threads may mark and sort at once.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include <boost/thread/mutex.hpp>

#include "network/sock_addr.h"

namespace io {
namespace net {

class CIpAvailabilityCache {
public:
    enum status_t : int { kAvailable = 1, kUnavailable = 2 };

    // The key: SockAddrToString of ToIPv4SockAddr when IsIPv4OrMapped, else of the address
    // itself. A failure gets the trace line "Failed to convert Addr info to str.".
    static std::string MakeKey(const SAddrInfo& info);

    // The key's status becomes 1 / 2. Failures get the trace line "Failed to mark address as
    // available." / "Failed to mark address as unavailable.".
    void MarkAvailable(const SAddrInfo& info);
    void MarkUnavailable(const SAddrInfo& info);
    // Reorders `list`: the available records, then those without a mark, then the unavailable
    // ones, each group in its order in the list. A failure ("Failed to sort addresses.") leaves
    // the list as it was.
    void SortByAvailability(std::vector<SAddrInfo>& list);
    // Drops every mark.
    void Clear();

private:
    void mark(const SAddrInfo& info, status_t status);

    boost::mutex mutex_;
    std::unordered_map<std::string, int> statuses_;  // guarded by mutex_
};

}  // namespace net
}  // namespace io
