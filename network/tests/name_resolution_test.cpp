// Resolution of address literals under the network policy, the policy itself and the resolving
// preference. The policy's switches never clear, so every test that sets one runs in a child
// process of its own; names are resolved in name_resolution_sandbox_test.cpp.
#include <netdb.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "network/name_resolution.h"
#include "network/network_policy.h"
#include "network/tests/net_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using namespace io::net;
using test_support::exit_with;
using test_support::what_of;

std::vector<SAddrInfo> resolve_literal(const std::string& host) {
    return GetAddrInfoFromName(host.c_str(), 6960, SOCK_STREAM, IPPROTO_TCP);
}

std::string texts_of(const std::vector<SAddrInfo>& list) {
    std::string text;
    for (const SAddrInfo& info : list) {
        text += (text.empty() ? "" : " ") + SockAddrToEndpointString(info.address);
    }
    return text;
}

std::string ipv4_off_refuses_ipv4_literals() {
    test_support::log_capture_t capture;
    const std::shared_ptr<CNetworkPolicy> policy = GetNetworkPolicy();
    if (policy->IsIPv4Disabled() || policy->IsIPv6Disabled() || policy->IsLedbatEnabled()) {
        return std::string("a new policy has a switch on");
    }
    policy->DisableIPv4();
    if (GetNetworkPolicy() != policy || !policy->IsIPv4Disabled() || policy->IsIPv6Disabled()) {
        return std::string("the switch is not the process's");
    }
    const std::string v4 = what_of([] { resolve_literal("127.0.0.1"); });
    if (v4 !=
        "io::net::GetAddrInfoFromName: cannot resolve IPv4 address [127.0.0.1]. IPv4 is "
        "disabled by policy") {
        return "IPv4 literal: " + v4;
    }
    // IPv6 literals are still resolved.
    const std::vector<SAddrInfo> v6 = resolve_literal("::1");
    if (texts_of(v6) != "[::1]:6960") {
        return "IPv6 literal: " + texts_of(v6);
    }
    if (capture.bodies() != "         | Global network policy: IPv4 disabled\n") {
        return "log: " + capture.bodies();
    }
    return std::string();
}

std::string ipv6_off_asks_for_ipv4_alone() {
    GetNetworkPolicy()->DisableIPv6();
    const std::vector<SAddrInfo> v4 = resolve_literal("127.0.0.1");
    if (v4.size() != 1 || v4[0].family != AF_INET || texts_of(v4) != "127.0.0.1:6960") {
        return "IPv4 literal: " + texts_of(v4);
    }
    for (const char* host : {"::1", "fe80::1%lo"}) {
        const std::string failure = what_of([host] { resolve_literal(host); });
        if (failure != std::string("io::net::GetAddrInfoFromName: cannot resolve IPv6 address [") + host +
                           "]. IPv6 is disabled by policy") {
            return std::string(host) + ": " + failure;
        }
    }
    GetNetworkPolicy()->EnableLedbat();
    return GetNetworkPolicy()->IsLedbatEnabled() ? std::string() : std::string("LEDBAT still off");
}

TEST(NameResolution, LiteralsComeBackInTheIPv6FamilyWithoutASwitch) {
    const std::vector<SAddrInfo> v4 = resolve_literal("127.0.0.1");
    EXPECT_EQ(texts_of(v4), "[::ffff:127.0.0.1]:6960");
    ASSERT_EQ(v4.size(), 1u);
    EXPECT_EQ(v4[0].family, AF_INET6);
    EXPECT_EQ(v4[0].socket_type, SOCK_STREAM);
    EXPECT_EQ(v4[0].protocol, IPPROTO_TCP);
    EXPECT_EQ(v4[0].address_length, sizeof(sockaddr_in6));
    EXPECT_TRUE(IsIPv4OrMapped(v4[0]));
    EXPECT_EQ(texts_of(resolve_literal("::1")), "[::1]:6960");
    EXPECT_EQ(what_of([] { GetAddrInfoFromName("127.0.0.1", 1, SOCK_STREAM, IPPROTO_UDP); }),
              std::string("Failed to resolve name: 127.0.0.1. Error: ") + ::gai_strerror(EAI_SOCKTYPE));
}

TEST(NetworkPolicyChild, IPv4OffRefusesIPv4LiteralsBeforeResolving) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit_with(ipv4_off_refuses_ipv4_literals), testing::ExitedWithCode(0), "");
}

TEST(NetworkPolicyChild, IPv6OffAsksForIPv4AloneAndRefusesIPv6Literals) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit_with(ipv6_off_asks_for_ipv4_alone), testing::ExitedWithCode(0), "");
}

}  // namespace
