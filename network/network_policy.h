// io::net::CNetworkPolicy: the process-wide network policy: whether IPv4 or IPv6 may be used at
// all, and whether sockets ask for LEDBAT congestion control. Name resolution, the interface
// listing and socket creation read it:
//
//   if (!io::net::GetNetworkPolicy()->IsIPv6Disabled()) { ... AF_INET6 ... }
//   io::net::GetNetworkPolicy()->DisableIPv6();   // "Global network policy: IPv6 disabled"
//
// A switch only ever goes from off to on and stays on for the life of the process; nothing
// clears it. Each switch is an atomic flag, so any thread may read while another sets one; the
// policy takes no lock.
#pragma once

#include <atomic>
#include <memory>

namespace io {
namespace net {

class CNetworkPolicy {
public:
    // All three switches off.
    CNetworkPolicy() = default;
    CNetworkPolicy(const CNetworkPolicy&) = delete;
    CNetworkPolicy& operator=(const CNetworkPolicy&) = delete;

    bool IsIPv4Disabled() const { return ipv4_disabled_.load(); }
    bool IsIPv6Disabled() const { return ipv6_disabled_.load(); }
    bool IsLedbatEnabled() const { return ledbat_enabled_.load(); }

    // The info line "Global network policy: IPv4 disabled" (IPv6 disabled, LEDBAT enabled) on the
    // general section, then the switch is set.
    void DisableIPv4();
    void DisableIPv6();
    void EnableLedbat();

private:
    std::atomic<bool> ipv4_disabled_{false};
    std::atomic<bool> ipv6_disabled_{false};
    std::atomic<bool> ledbat_enabled_{false};
};

// The process's one policy, made on first use (thread-safe) and destroyed at exit; every caller
// gets the same object.
std::shared_ptr<CNetworkPolicy> GetNetworkPolicy();

}  // namespace net
}  // namespace io
