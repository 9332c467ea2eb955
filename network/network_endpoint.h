// io::net::CNetworkEndpoint: one TCP peer or listener named by host text and port, a copyable
// value. The host is kept exactly as given (a name, a dotted IPv4 address or an IPv6 address,
// with or without a "%" scope); beside it the endpoint keeps the host's IPv6 form for IPv6
// sockets, which for a dotted IPv4 address is the IPv4-mapped address.
//
//   auto endpoint = io::net::CNetworkEndpoint::Parse("[::1]:9401");  // host "::1", port 9401
//   endpoint.ToString();                                             // "[::1]:9401"
//   io::net::ParseEndpoints({"10.0.0.1:443", "hqs.example:10006"});
//
// Parse takes ports from 0 to 65535 only. Nothing here touches the network: no name is resolved.
// Everything is safe in any thread.
#pragma once

#include <string>
#include <vector>

namespace io {
namespace net {

class CNetworkEndpoint {
public:
    // Empty host and address, port 0.
    CNetworkEndpoint();
    // The host text as given; the address is ToIPv4MappedAddress(host) when IsIPv4Address(host),
    // else the host text too.
    CNetworkEndpoint(const std::string& host, int port);

    const std::string& GetHost() const { return host_; }
    const std::string& GetAddress() const { return address_; }
    int GetPort() const { return port_; }

    // Equal ports and byte-equal host texts; the address is not compared.
    bool operator==(const CNetworkEndpoint& other) const;
    bool operator!=(const CNetworkEndpoint& other) const { return !(*this == other); }
    // Host texts as unsigned bytes (a prefix first), then the port.
    bool operator<(const CNetworkEndpoint& other) const;

    // "[host]:port" when the host is an IPv6 address, else "host:port".
    std::string ToString() const;

    // "host:port", or an IPv6 host with or without brackets followed by ":port" (the port is
    // what follows the last ":"). The port is read like strtol: leading blanks and a sign are
    // taken, reading stops at the first non-digit. Failures, each with the trace line
    // "Failed to parse IP endpoint string: [<text>].":
    //   fewer than one ":"                  "Invalid endpoint string format."
    //   a port outside 0 to 65535           "Invalid endpoint string format."
    //   several ":" but no IPv6 host        "[<host>] is not a valid IPv6 address"
    //   a port text without a number        "Cannot convert string value to signed integer. ..."
    static CNetworkEndpoint Parse(const std::string& text);

private:
    std::string address_;  // the host in IPv6 form
    std::string host_;     // as given
    int port_ = 0;
};

// inet_pton for AF_INET6 accepts the text up to its first "%"; brackets are not accepted.
bool IsIPv6Address(const std::string& text);
// inet_pton for AF_INET accepts the text (dotted quad only).
bool IsIPv4Address(const std::string& text);
// "::ffff:a.b.c.d" for a dotted IPv4 address ("::" for 0.0.0.0). Only for texts that
// IsIPv4Address accepts.
std::string ToIPv4MappedAddress(const std::string& ipv4);
// "[host]" for an IPv6 address, else the host unchanged.
std::string ToBracketedHost(const std::string& host);
// Exactly one of "::ffff:127.0.0.1", "::1", "127.0.0.1", "localhost", "ip6-localhost".
bool IsLoopbackHost(const std::string& host);

// ToString of each, joined with "; ".
std::string EndpointsToString(const std::vector<CNetworkEndpoint>& endpoints);
// One endpoint per host, all with `port`.
std::vector<CNetworkEndpoint> MakeEndpoints(const std::vector<std::string>& hosts, int port);
// Parse of each text in order; the first failure passes unchanged and no list is returned.
std::vector<CNetworkEndpoint> ParseEndpoints(const std::vector<std::string>& texts);
// The inverse of EndpointsToString: pieces between ";" with their blanks trimmed, each parsed;
// nothing after a final ";"; an empty text gives an empty list.
std::vector<CNetworkEndpoint> ParseEndpointList(const std::string& text);
// "::1" then "127.0.0.1", both with `port`.
std::vector<CNetworkEndpoint> MakeLoopbackEndpoints(int port);

}  // namespace net
}  // namespace io
