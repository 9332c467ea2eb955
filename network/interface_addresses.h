// The host's interface addresses (getifaddrs): every IPv4 and IPv6 address as text, or the
// adapters' addresses with netmask, scope and name as the network policy allows them:
//
//   for (const std::string& address : io::net::GetInterfaceAddresses()) { ... }   // "127.0.0.1", "::1", ...
//   for (const io::net::SAdapterAddressInfo& a : io::net::GetAdapterAddresses()) { a.adapter_name; }
//
// No state; any thread may call them.
#pragma once

#include <ifaddrs.h>

#include <cstdint>
#include <string>
#include <vector>

namespace io {
namespace net {

// Owns a list that getifaddrs returned and frees it with freeifaddrs when destroyed; held by a
// boost::shared_ptr, so the last holder frees it. An empty owner frees nothing.
class IfAddrsInfoPtr {
public:
    explicit IfAddrsInfoPtr(ifaddrs* list = nullptr) : list_(list) {}
    ~IfAddrsInfoPtr();
    IfAddrsInfoPtr(const IfAddrsInfoPtr&) = delete;
    IfAddrsInfoPtr& operator=(const IfAddrsInfoPtr&) = delete;

    ifaddrs* get() const { return list_; }

private:
    ifaddrs* list_;
};

// One interface address.
struct SAdapterAddressInfo {
    int32_t kind = 0;  // 0 IPv4, 1 IPv6
    std::string address;
    std::string netmask;
    uint32_t scope_id = 0;  // the IPv6 address's scope id; 0 for IPv4
    std::string adapter_name;
};

// The text of every IPv4 and IPv6 address of every interface, loopback included, in the
// system's order; the policy is not consulted. getifaddrs failing: exc::runtime_exc_t "Unable to
// get interfaces: <strerror>."; every failure gets the message line "Unable to get information
// on network interfaces.".
std::vector<std::string> GetInterfaceAddresses();

// The addresses of every interface but loopback ones, of the families the network policy
// allows, with verbose lines on the general section per adapter ("Collecting ip addresses
// list.", "Enumerating adapter '%1' info, family '%2', flags '%3'.", ...). An entry without
// address or netmask is skipped with its own line. getifaddrs failing: exc::runtime_exc_t
// "Unable to get if adapters. Error code: [<errno>].".
std::vector<SAdapterAddressInfo> GetAdapterAddresses();

}  // namespace net
}  // namespace io
