// Host names resolved through the sandbox's private /etc/hosts, which gets loopback names beside
// the sandbox's own host1 to host4 (never resolved here), with the host database limited to that
// file so that no query leaves the machine. The policy's switches never clear, so the tests that
// set them run in child processes.
#include <sys/socket.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "network/endpoint_connect.h"
#include "network/host_identity.h"
#include "network/name_resolution.h"
#include "network/network_policy.h"
#include "network/tests/net_test_support.h"
#include "tests/support/sandbox.h"
#include "tests/support/what_of.h"

namespace {

using namespace io::net;
using test_support::exit_with;
using test_support::what_of;

const char kDual[] = "kavor-dual.test";  // 127.0.0.2 and ::1
const char kIPv4[] = "kavor-v4.test";    // 127.0.0.3

std::string whole_file(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Inside the sandbox only (its /etc is a private copy); once per sandbox, also when a child
// process of a test runs the set-up again.
void use_private_names() {
    const std::string hosts = whole_file("/etc/hosts");
    if (hosts.find(kDual) == std::string::npos) {
        std::ofstream("/etc/hosts", std::ios::app)
            << "\n127.0.0.2\t" << kDual << "\n::1\t" << kDual << "\n127.0.0.3\t" << kIPv4 << "\n";
    }
    std::ofstream("/etc/nsswitch.conf", std::ios::trunc) << "hosts: files\n";
}

std::vector<SAddrInfo> resolve(const char* host) {
    return GetAddrInfoFromName(host, 6960, SOCK_STREAM, IPPROTO_TCP);
}

std::vector<std::string> texts_of(const std::vector<SAddrInfo>& list) {
    std::vector<std::string> texts;
    for (const SAddrInfo& info : list) {
        texts.push_back(SockAddrToString(info.address));
    }
    return texts;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string text;
    for (const std::string& item : texts) {
        text += (text.empty() ? "" : " ") + item;
    }
    return text;
}

class NameResolutionSandbox : public testing::Test {
protected:
    void SetUp() override {
        if (test_support::sandbox_environment_t::is_inside()) {
            use_private_names();
        }
    }
    static test_support::sandbox_options_t options() {
        test_support::sandbox_options_t options;
        options.init = test_support::sandbox_init_t::kNone;
        return options;
    }
};

std::string ipv6_off_resolves_names_for_ipv4() {
    GetNetworkPolicy()->DisableIPv6();
    const std::vector<SAddrInfo> list = resolve(kDual);
    const std::vector<std::string> texts = texts_of(list);
    if (std::set<std::string>(texts.begin(), texts.end()) !=
        std::set<std::string>{"127.0.0.1", "127.0.0.2"}) {
        return "IPv6 off: " + joined(texts);
    }
    for (const SAddrInfo& info : list) {
        if (info.family != AF_INET) {
            return std::string("IPv6 off: not AF_INET");
        }
    }
    return std::string();
}

std::string ipv4_off_resolves_names_for_ipv6() {
    GetNetworkPolicy()->DisableIPv4();
    const std::string dual = joined(texts_of(resolve(kDual)));
    if (dual != "::1") {
        return "IPv4 off: " + dual;
    }
    const std::string v4 = what_of([] { resolve(kIPv4); });
    if (v4 != std::string("Failed to resolve name: ") + kIPv4 + ". Error: Name or service not known") {
        return "IPv4 off, IPv4-only name: " + v4;
    }
    // With both off the name is still resolved, for IPv4.
    GetNetworkPolicy()->DisableIPv6();
    const std::vector<SAddrInfo> both = resolve(kIPv4);
    if (both.size() != 1 || both[0].family != AF_INET || joined(texts_of(both)) != "127.0.0.3") {
        return "both off: " + joined(texts_of(both));
    }
    return std::string();
}

TEST_F(NameResolutionSandbox, ADualStackNameGivesBothKindsOrderedByThePreference) {
    if (!test_support::in_sandbox(options())) {
        return;
    }
    // The files backend also answers ::1 lines as 127.0.0.1 for the IPv4 part.
    const std::vector<std::string> any_order = texts_of(resolve(kDual));
    EXPECT_EQ(std::set<std::string>(any_order.begin(), any_order.end()),
              (std::set<std::string>{"::1", "::ffff:127.0.0.1", "::ffff:127.0.0.2"}));

    test_support::agent_options_scope_t preference({{"EndpointResolvePreference", "1"}});
    const std::vector<std::string> ipv4_first = texts_of(resolve(kDual));
    preference.load({{"EndpointResolvePreference", "2"}});
    const std::vector<std::string> ipv6_first = texts_of(resolve(kDual));
    ASSERT_EQ(ipv4_first.size(), 3u);
    EXPECT_EQ(ipv4_first.back(), "::1") << joined(ipv4_first);
    EXPECT_EQ(ipv6_first.front(), "::1") << joined(ipv6_first);
    // Each group keeps the resolver's order.
    EXPECT_EQ(std::vector<std::string>(ipv4_first.begin(), ipv4_first.end() - 1),
              std::vector<std::string>(ipv6_first.begin() + 1, ipv6_first.end()));

    // IPv6 first: the connect by name reaches the listener on ::1.
    test_support::tcp_listener_t listener("::1");
    auto context = boost::make_shared<boost::asio::io_context>();
    const tcp_socket_ptr_t socket = ConnectEndpoint(context, CNetworkEndpoint(kDual, listener.port()));
    EXPECT_EQ(socket->remote_endpoint().address().to_string(), "::1");

    EXPECT_EQ(what_of([] { resolve("kavor-missing.test"); }),
              "Failed to resolve name: kavor-missing.test. Error: Name or service not known");
    EXPECT_EQ(what_of([] { GetLocalHostAddress(); }), "Failed to resolve local host address.");
}

TEST_F(NameResolutionSandbox, PolicySwitchesNarrowWhatANameResolvesTo) {
    if (!test_support::in_sandbox(options())) {
        return;
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit_with(ipv6_off_resolves_names_for_ipv4), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(exit_with(ipv4_off_resolves_names_for_ipv6), testing::ExitedWithCode(0), "");
}

}  // namespace
