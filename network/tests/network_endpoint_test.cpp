#include "network/network_endpoint.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/what_of.h"

namespace {

using io::net::CNetworkEndpoint;

TEST(NetworkEndpoint, ParsesHostsAndPortsOfEveryForm) {
    struct row_t {
        std::string text;
        std::string host;
        std::string address;
        int port;
        std::string printed;
    };
    const row_t rows[] = {
        {"10.0.0.1:443", "10.0.0.1", "::ffff:10.0.0.1", 443, "10.0.0.1:443"},
        {"0.0.0.0:80", "0.0.0.0", "::", 80, "0.0.0.0:80"},
        {"[::1]:9401", "::1", "::1", 9401, "[::1]:9401"},
        {"::1:9401", "::1", "::1", 9401, "[::1]:9401"},
        {"[fe80::1%eth0]:22", "fe80::1%eth0", "fe80::1%eth0", 22, "[fe80::1%eth0]:22"},
        {"hqs.example.com:9401", "hqs.example.com", "hqs.example.com", 9401, "hqs.example.com:9401"},
        {":80", "", "", 80, ":80"},
        {"h:80x", "h", "h", 80, "h:80"},
        {"h:0", "h", "h", 0, "h:0"},
        {"h:65535", "h", "h", 65535, "h:65535"},
        {"[::1]:65535", "::1", "::1", 65535, "[::1]:65535"},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.text);
        const CNetworkEndpoint endpoint = CNetworkEndpoint::Parse(row.text);
        EXPECT_EQ(endpoint.GetHost(), row.host);
        EXPECT_EQ(endpoint.GetAddress(), row.address);
        EXPECT_EQ(endpoint.GetPort(), row.port);
        EXPECT_EQ(endpoint.ToString(), row.printed);
    }
}

TEST(NetworkEndpoint, RejectsMalformedTextsNamingTheWholeInput) {
    struct row_t {
        std::string text;
        std::string what;
    };
    const row_t rows[] = {
        {"host", "Invalid endpoint string format.\n--tr:Failed to parse IP endpoint string: [host]."},
        {"host:", "Invalid endpoint string format.\n--tr:Failed to parse IP endpoint string: [host:]."},
        {"", "Invalid endpoint string format.\n--tr:Failed to parse IP endpoint string: []."},
        {"a:b:c", "[a:b] is not a valid IPv6 address\n--tr:Failed to parse IP endpoint string: [a:b:c]."},
        {"[::1]:",
         "Cannot convert string value to signed integer. Given string: [].\n"
         "--tr:Failed to parse IP endpoint string: [[::1]:]."},
        {"h:port",
         "Cannot convert string value to signed integer. Given string: [port].\n"
         "--tr:Failed to parse IP endpoint string: [h:port]."},
        // Ports outside 0..65535 are refused, never cut to an int (":9999999999" was port
        // 1410065407, "a:4294967297" port 1).
        {":9999999999",
         "Invalid endpoint string format.\n--tr:Failed to parse IP endpoint string: [:9999999999]."},
        {"a:4294967297",
         "Invalid endpoint string format.\n--tr:Failed to parse IP endpoint string: [a:4294967297]."},
        {"h:70000", "Invalid endpoint string format.\n--tr:Failed to parse IP endpoint string: [h:70000]."},
        {"h:65536", "Invalid endpoint string format.\n--tr:Failed to parse IP endpoint string: [h:65536]."},
        {"h:-1", "Invalid endpoint string format.\n--tr:Failed to parse IP endpoint string: [h:-1]."},
        {"::1:99999999999999999999",
         "Invalid endpoint string format.\n--tr:Failed to parse IP endpoint string: "
         "[::1:99999999999999999999]."},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(test_support::what_of([&] { CNetworkEndpoint::Parse(row.text); }), row.what);
    }
}

TEST(NetworkEndpoint, ComparesHostTextsAndPortsNotAddresses) {
    EXPECT_NE(CNetworkEndpoint::Parse("127.0.0.1:80"), CNetworkEndpoint::Parse("::ffff:127.0.0.1:80"));
    EXPECT_EQ(CNetworkEndpoint::Parse("[::1]:80"), CNetworkEndpoint("::1", 80));
    EXPECT_TRUE(CNetworkEndpoint("a", 90) < CNetworkEndpoint("ab", 1));
    EXPECT_TRUE(CNetworkEndpoint("b", 1) < CNetworkEndpoint("b", 2));
    EXPECT_FALSE(CNetworkEndpoint("b", 2) < CNetworkEndpoint("b", 2));
    // Bytes above 0x7f sort after ASCII.
    EXPECT_TRUE(CNetworkEndpoint("z", 1) < CNetworkEndpoint("\xc3\xa9", 1));
}

TEST(NetworkEndpoint, ParsesListsAndStopsAtTheFirstBadText) {
    const std::vector<CNetworkEndpoint> parsed = io::net::ParseEndpoints({"host1:10006", "[::1]:7"});
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0], CNetworkEndpoint("host1", 10006));
    EXPECT_EQ(parsed[1], CNetworkEndpoint("::1", 7));
    EXPECT_TRUE(io::net::ParseEndpoints({}).empty());
    EXPECT_EQ(test_support::what_of([] {
                  io::net::ParseEndpoints({"host1:1", "bad"});
              }),
              "Invalid endpoint string format.\n--tr:Failed to parse IP endpoint string: [bad].");

    EXPECT_EQ(io::net::EndpointsToString({CNetworkEndpoint("::1", 1), CNetworkEndpoint("h", 2)}),
              "[::1]:1; h:2");
    EXPECT_EQ(io::net::EndpointsToString({}), "");
    const std::vector<CNetworkEndpoint> listed = io::net::ParseEndpointList("h:1; [::1]:2;");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1], CNetworkEndpoint("::1", 2));
    EXPECT_TRUE(io::net::ParseEndpointList("").empty());
    EXPECT_EQ(test_support::what_of([] { io::net::ParseEndpointList(" ; "); }),
              "Invalid endpoint string format.\n--tr:Failed to parse IP endpoint string: [].");
}

TEST(NetworkEndpoint, TellsAddressKindsAndLoopbackNames) {
    EXPECT_TRUE(io::net::IsIPv6Address("fe80::1%anything"));
    EXPECT_FALSE(io::net::IsIPv6Address("[::1]"));
    EXPECT_FALSE(io::net::IsIPv6Address("10.0.0.1"));
    EXPECT_TRUE(io::net::IsIPv4Address("10.0.0.1"));
    EXPECT_FALSE(io::net::IsIPv4Address("localhost"));
    EXPECT_EQ(io::net::ToBracketedHost("::1"), "[::1]");
    EXPECT_EQ(io::net::ToBracketedHost("host1"), "host1");
    for (const char* host : {"::ffff:127.0.0.1", "::1", "127.0.0.1", "localhost", "ip6-localhost"}) {
        EXPECT_TRUE(io::net::IsLoopbackHost(host)) << host;
    }
    EXPECT_FALSE(io::net::IsLoopbackHost("LOCALHOST"));
    const std::vector<CNetworkEndpoint> loopback = io::net::MakeLoopbackEndpoints(5);
    ASSERT_EQ(loopback.size(), 2u);
    EXPECT_EQ(loopback[0].ToString(), "[::1]:5");
    EXPECT_EQ(loopback[1].ToString(), "127.0.0.1:5");
    EXPECT_EQ(io::net::MakeEndpoints({"a", "b"}, 3)[1], CNetworkEndpoint("b", 3));
}

}  // namespace
