// plug_common::PreferredNetwork: one network of the key "preferredNetworks" of "AgentParams", an
// address with an optional prefix length, and whether an address lies in it:
//
//   const auto network = plug_common::ParsePreferredNetwork("192.168.1.0/24");
//   network.ContainsAddressText("192.168.1.77");              // true
//   plug_common::PreferredNetworkToString(network);          // "192.168.1.0/24"
//
// Address syntax: an IPv6 address in standard text form, optionally followed by "%" and a scope
// (for a link-local unicast or multicast address an interface name, else, or when the name
// gives no index, a decimal number); otherwise an IPv4 address in dotted-decimal form. Host bits
// stay as written. Pure values; any thread.
#pragma once

#include <cstdint>
#include <string>

#include <boost/asio/ip/address.hpp>

namespace plug_common {

struct PreferredNetwork {
    // Leading address bits that count.
    uint16_t prefixLength = 0;
    // The network's address as written (with its IPv6 scope id); a new value is IPv4 0.0.0.0.
    boost::asio::ip::address address;

    // Whether `other` lies in the network: the same family (an IPv4-mapped IPv6 address is IPv6)
    // and the first prefixLength bits equal; scope ids are ignored. A prefix length of 0 takes
    // every address of the family.
    bool Contains(const boost::asio::ip::address& other) const;
    // Contains of the text parsed by the address syntax; false for a text that is no address.
    bool ContainsAddressText(const std::string& text) const;

    // Equal prefix lengths, and this network contains the other's address (so 10.0.0.0/8 equals
    // 10.1.2.3/8).
    bool operator==(const PreferredNetwork& other) const;
    bool operator!=(const PreferredNetwork& other) const { return !(*this == other); }
};

// "address" (the prefix length is then 32 for IPv4, 128 for IPv6) or "address/N", N a decimal
// int (leading blanks and a sign accepted; stored in 16 bits, so a negative one becomes large).
// A bad address, a bad number or anything after it ("Unexpected symbols in network prefix.") is
// logged as the error "Couldn't parse network string" with the reason on "plugin_common" and
// throws exc::runtime_exc_t "Failed to parse network address.". A prefix length above 32 for
// IPv4 or 128 for IPv6 throws exc::runtime_exc_t "Subnet mask is invalid." (not logged).
PreferredNetwork ParsePreferredNetwork(const std::string& text);

// The address text (inet_ntop; a nonzero IPv6 scope as "%" and the interface name for the
// link-local kinds when the index has one, else the number), then "/" and the prefix length
// unless it is 32 for IPv4 or 128 for IPv6.
std::string PreferredNetworkToString(const PreferredNetwork& network);

}  // namespace plug_common
