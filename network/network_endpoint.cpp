#include "network/network_endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/integer_parsing.h"
#include "CommonLib/text/string_split.h"
#include "CommonLib/text/trimming_and_affixes.h"

namespace io {
namespace net {

CNetworkEndpoint::CNetworkEndpoint() = default;

CNetworkEndpoint::CNetworkEndpoint(const std::string& host, int port)
    : address_(host), host_(host), port_(port) {
    if (IsIPv4Address(host)) {
        address_ = ToIPv4MappedAddress(host);
    }
}

bool CNetworkEndpoint::operator==(const CNetworkEndpoint& other) const {
    return port_ == other.port_ && host_ == other.host_;
}

bool CNetworkEndpoint::operator<(const CNetworkEndpoint& other) const {
    // std::string compares its chars through char_traits<char>, which compares as unsigned
    // bytes, with the shorter text first on a common prefix.
    const int order = host_.compare(other.host_);
    if (order != 0) {
        return order < 0;
    }
    return port_ < other.port_;
}

std::string CNetworkEndpoint::ToString() const {
    const std::string port = std::to_string(port_);
    return format_positional(IsIPv6Address(host_) ? "[%1]:%2" : "%1:%2", host_, port);
}

namespace {

// The port as strtol reads it, refused outside 0..65535 rather than cut to an int: a text of
// ten digits would otherwise name some other port.
int parse_port(const std::string& text) {
    const long port = util::str_to_long(text);
    if (port < 0 || port > 65535) {
        throw exc::runtime_exc_t("Invalid endpoint string format.");
    }
    return static_cast<int>(port);
}

}  // namespace

CNetworkEndpoint CNetworkEndpoint::Parse(const std::string& text) {
    try {
        std::vector<std::string> parts;
        util::str_split(text, ":", parts, true);
        if (parts.size() < 2) {
            throw exc::runtime_exc_t("Invalid endpoint string format.");
        }
        if (parts.size() == 2) {
            return CNetworkEndpoint(parts[0], parse_port(parts[1]));
        }
        const size_t last = text.rfind(':');
        const std::string host = util::str_trim(text.substr(0, last), "[]");
        if (!IsIPv6Address(host)) {
            throw exc::runtime_exc_t("[%1] is not a valid IPv6 address", host);
        }
        return CNetworkEndpoint(host, parse_port(text.substr(last + 1)));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to parse IP endpoint string: [%1].", text, e);
    }
}

bool IsIPv6Address(const std::string& text) {
    const std::string address = text.substr(0, text.find('%'));
    in6_addr parsed;
    errno = 0;
    return ::inet_pton(AF_INET6, address.c_str(), &parsed) > 0 && errno == 0;
}

bool IsIPv4Address(const std::string& text) {
    in_addr parsed;
    errno = 0;
    return ::inet_pton(AF_INET, text.c_str(), &parsed) > 0 && errno == 0;
}

std::string ToIPv4MappedAddress(const std::string& ipv4) {
    in_addr v4;
    std::memset(&v4, 0, sizeof(v4));
    ::inet_pton(AF_INET, ipv4.c_str(), &v4);
    in6_addr v6;
    std::memset(&v6, 0, sizeof(v6));
    // 0.0.0.0 stays the all-zero address, which prints as "::".
    if (v4.s_addr != 0) {
        v6.s6_addr[10] = 0xff;
        v6.s6_addr[11] = 0xff;
        std::memcpy(&v6.s6_addr[12], &v4.s_addr, 4);
    }
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, &v6, text, sizeof(text));
    return text;
}

std::string ToBracketedHost(const std::string& host) {
    return IsIPv6Address(host) ? "[" + host + "]" : host;
}

bool IsLoopbackHost(const std::string& host) {
    return host == "::ffff:127.0.0.1" || host == "::1" || host == "127.0.0.1" || host == "localhost" ||
           host == "ip6-localhost";
}

std::string EndpointsToString(const std::vector<CNetworkEndpoint>& endpoints) {
    std::string text;
    for (size_t i = 0; i < endpoints.size(); ++i) {
        if (i != 0) {
            text += "; ";
        }
        text += endpoints[i].ToString();
    }
    return text;
}

std::vector<CNetworkEndpoint> MakeEndpoints(const std::vector<std::string>& hosts, int port) {
    std::vector<CNetworkEndpoint> endpoints;
    endpoints.reserve(hosts.size());
    for (const std::string& host : hosts) {
        endpoints.emplace_back(host, port);
    }
    return endpoints;
}

std::vector<CNetworkEndpoint> ParseEndpoints(const std::vector<std::string>& texts) {
    std::vector<CNetworkEndpoint> endpoints;
    endpoints.reserve(texts.size());
    for (const std::string& text : texts) {
        endpoints.push_back(CNetworkEndpoint::Parse(text));
    }
    return endpoints;
}

std::vector<CNetworkEndpoint> ParseEndpointList(const std::string& text) {
    std::vector<CNetworkEndpoint> endpoints;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find(';', start);
        const std::string piece =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        endpoints.push_back(CNetworkEndpoint::Parse(util::str_trim(piece, " ")));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return endpoints;
}

std::vector<CNetworkEndpoint> MakeLoopbackEndpoints(int port) {
    return {CNetworkEndpoint("::1", port), CNetworkEndpoint("127.0.0.1", port)};
}

}  // namespace net
}  // namespace io
