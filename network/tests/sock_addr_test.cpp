// Socket addresses, their conversions, the per-socket options and the interface listings.
#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/errors/exc_base.h"
#include "network/interface_addresses.h"
#include "network/sock_addr.h"
#include "network/tests/net_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using namespace io::net;
using test_support::loopback_address;
using test_support::what_of;

sockaddr_storage unix_address(const std::string& path) {
    sockaddr_storage storage{};
    auto& local = reinterpret_cast<sockaddr_un&>(storage);
    local.sun_family = AF_UNIX;
    std::strncpy(local.sun_path, path.c_str(), sizeof(local.sun_path) - 1);
    return storage;
}

sockaddr_storage family_only(int family) {
    sockaddr_storage storage{};
    storage.ss_family = static_cast<sa_family_t>(family);
    return storage;
}

SAddrInfo info_of(const sockaddr_storage& address) {
    SAddrInfo info;
    info.family = address.ss_family;
    info.address = address;
    return info;
}

TEST(SockAddr, TextsPortsAndLengthsByFamily) {
    const sockaddr_storage v4 = loopback_address("10.1.2.3", 443);
    const sockaddr_storage v6 = loopback_address("::1", 6960);
    const sockaddr_storage local = unix_address("/tmp/{1234}");
    EXPECT_EQ(SockAddrToString(v4), "10.1.2.3");
    EXPECT_EQ(SockAddrToEndpointString(v4), "10.1.2.3:443");
    EXPECT_EQ(SockAddrToString(v6), "::1");
    EXPECT_EQ(SockAddrToEndpointString(v6), "[::1]:6960");
    EXPECT_EQ(SockAddrToString(local), "/tmp/{1234}");
    EXPECT_EQ(SockAddrToEndpointString(local), "/tmp/{1234}");
    EXPECT_EQ(GetSockAddrPort(v4), 443);
    EXPECT_EQ(GetSockAddrPort(v6), 6960);
    EXPECT_EQ(GetSockAddrLength(local), 110);
    EXPECT_EQ(GetSockAddrLength(v4), 16);
    EXPECT_EQ(GetSockAddrLength(v6), 28);
    EXPECT_EQ(GetSockAddrLength(family_only(AF_PACKET)), 28);

    const sockaddr_storage packet = family_only(AF_PACKET);
    EXPECT_EQ(what_of([&] { SockAddrToString(packet); }), "Unknown address family: '17'");
    EXPECT_EQ(what_of([&] { SockAddrToEndpointString(packet); }), "Unknown address family: '17'");
    EXPECT_EQ(what_of([&] { GetSockAddrPort(local); }), "Unknown address family: '1'");
}

TEST(SockAddr, MapsTheIPv4FieldReadAsAHostOrderNumber) {
    // The socket class stores its loopback address in host byte order before the call.
    sockaddr_storage host_order = family_only(AF_INET);
    reinterpret_cast<sockaddr_in&>(host_order).sin_addr.s_addr = INADDR_LOOPBACK;
    reinterpret_cast<sockaddr_in&>(host_order).sin_port = htons(6960);
    const sockaddr_storage mapped = ToIPv4MappedSockAddr(host_order);
    EXPECT_EQ(SockAddrToEndpointString(mapped), "[::ffff:127.0.0.1]:6960");
    // An address in network byte order comes out reversed on this little-endian host.
    EXPECT_EQ(SockAddrToString(ToIPv4MappedSockAddr(loopback_address("10.1.2.3", 1))), "::ffff:3.2.1.10");
    EXPECT_EQ(what_of([] { ToIPv4MappedSockAddr(loopback_address("::1", 1)); }),
              "Cannot convert address '::1' to IPv4-mapped");
}

TEST(SockAddr, UnmapsTheLastFourBytesUnchanged) {
    const sockaddr_storage plain = FromIPv4MappedSockAddr(loopback_address("::ffff:10.1.2.3", 8080));
    EXPECT_EQ(plain.ss_family, AF_INET);
    EXPECT_EQ(SockAddrToEndpointString(plain), "10.1.2.3:8080");
    EXPECT_EQ(what_of([] { FromIPv4MappedSockAddr(loopback_address("::1", 1)); }),
              "Address '::1' is not IPv4-Mapped");
    EXPECT_EQ(what_of([] { FromIPv4MappedSockAddr(loopback_address("10.1.2.3", 1)); }),
              "Cannot convert address '10.1.2.3' from IPv4-mapped to IPv4");

    EXPECT_EQ(SockAddrToString(ToIPv4SockAddr(info_of(loopback_address("10.1.2.3", 1)))), "10.1.2.3");
    EXPECT_EQ(SockAddrToString(ToIPv4SockAddr(info_of(loopback_address("::ffff:127.0.0.2", 1)))),
              "127.0.0.2");
    EXPECT_EQ(what_of([] { ToIPv4SockAddr(info_of(loopback_address("::1", 1))); }),
              "Cannot convert IPv6 sockaddr to IPv4: '::1'");
}

TEST(SockAddr, IPv4OrMappedReadsTheBytesWhateverTheFamilySays) {
    EXPECT_TRUE(IsIPv4OrMapped(info_of(loopback_address("127.0.0.1", 1))));
    EXPECT_TRUE(IsIPv4OrMapped(info_of(loopback_address("::ffff:127.0.0.1", 1))));
    EXPECT_FALSE(IsIPv4OrMapped(info_of(loopback_address("::1", 1))));
    SAddrInfo mislabelled = info_of(loopback_address("::ffff:127.0.0.1", 1));
    mislabelled.family = AF_UNIX;
    EXPECT_TRUE(IsIPv4OrMapped(mislabelled));
}

TEST(SockAddr, MasksThePrefixAndKeepsPortFlowAndScope) {
    sockaddr_storage address = loopback_address("2001:db8:1234:5678:9abc:def0:1234:5678", 6960);
    reinterpret_cast<sockaddr_in6&>(address).sin6_flowinfo = 7;
    reinterpret_cast<sockaddr_in6&>(address).sin6_scope_id = 3;
    const struct {
        uint8_t prefix;
        const char* expected;
    } cases[] = {
        {64, "2001:db8:1234:5678::"},
        {65, "2001:db8:1234:5678:8000::"},
        {12, "2000::"},
        {127, "2001:db8:1234:5678:9abc:def0:1234:5678"},
        {0, "2001:db8:1234:5678:9abc:def0:1234:5678"},
        {128, "2001:db8:1234:5678:9abc:def0:1234:5678"},
        {200, "2001:db8:1234:5678:9abc:def0:1234:5678"},
    };
    for (const auto& c : cases) {
        const sockaddr_storage masked = MaskSockAddrPrefix(address, c.prefix);
        EXPECT_EQ(SockAddrToString(masked), c.expected) << int(c.prefix);
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(masked);
        EXPECT_EQ(ntohs(v6.sin6_port), 6960);
        EXPECT_EQ(v6.sin6_flowinfo, 7u);
        EXPECT_EQ(v6.sin6_scope_id, 3u);
    }
    sockaddr_storage odd = loopback_address("::1", 1);
    reinterpret_cast<sockaddr_in6&>(odd).sin6_addr.s6_addr[15] = 0xFF;
    EXPECT_EQ(SockAddrToString(MaskSockAddrPrefix(odd, 127)), "::fe");
}

TEST(SockAddr, ParsesAddressLiteralsOfOneFamily) {
    EXPECT_EQ(ParseIPv4Address("127.0.0.2"), htonl(0x7F000002));
    const in6_addr loopback = ParseIPv6Address("::1");
    EXPECT_TRUE(IN6_IS_ADDR_LOOPBACK(&loopback));
    for (const std::string text : {"localhost", "::1", "127.0.0.1.5"}) {
        EXPECT_EQ(what_of([&] { ParseIPv4Address(text); }),
                  "[" + text + "] doesn't contain correct IPv4 or IPv6 address");
    }
    EXPECT_EQ(what_of([] { ParseIPv6Address("fe80::1%lo"); }),
              "[fe80::1%lo] doesn't contain correct IPv4 or IPv6 address");
}

TEST(SocketOptions, KeepAliveInWholeSecondsAndTheFamily) {
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    SetSocketKeepAlive(fd, 1999, 2000, 5);
    auto option = [fd](int level, int name) {
        int value = -1;
        socklen_t length = sizeof(value);
        ::getsockopt(fd, level, name, &value, &length);
        return value;
    };
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 1);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 2);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 5);
    EXPECT_EQ(GetSocketFamily(fd), AF_INET6);
    SetIPv6Only(fd, true);
    EXPECT_EQ(option(IPPROTO_IPV6, IPV6_V6ONLY), 1);
    ::close(fd);

    // Idle below one second reads as 0, which the kernel refuses: the first failing call stops.
    const int other = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(what_of([other] { SetSocketKeepAlive(other, 999, 2000, 5); }),
              "Unable to update socket keep-alive settings. Error code: [22].");
    EXPECT_EQ(what_of([other] { SetIPv6Only(other, false); }),
              std::string(std::strerror(ENOPROTOOPT)) + "\nCan't set IPV6_V6ONLY socket option to false");
    ::close(other);
    EXPECT_EQ(what_of([other] { GetSocketFamily(other); }),
              std::string(std::strerror(EBADF)) +
                  "\ngetsockopt failed on trying to detect address family for socket");
}

TEST(InterfaceAddresses, ListsLoopbackButAdaptersLeaveItOut) {
    const std::vector<std::string> all = GetInterfaceAddresses();
    EXPECT_NE(std::find(all.begin(), all.end(), "127.0.0.1"), all.end());

    test_support::log_capture_t capture;
    const std::vector<SAdapterAddressInfo> adapters = GetAdapterAddresses();
    for (const SAdapterAddressInfo& adapter : adapters) {
        EXPECT_NE(adapter.adapter_name, "lo");
        EXPECT_NE(adapter.address, "127.0.0.1");
        EXPECT_EQ(adapter.kind == 0 ? std::count(adapter.address.begin(), adapter.address.end(), '.') : 3, 3)
            << adapter.address;
        if (adapter.kind == 0) {
            EXPECT_EQ(adapter.scope_id, 0u);
        }
        EXPECT_FALSE(adapter.netmask.empty());
    }
    const std::string log = capture.bodies();
    EXPECT_NE(log.find("| Collecting ip addresses list.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("|   Successfully got interface adapters info\n"), std::string::npos);
    EXPECT_NE(log.find("|     IP adapter 'lo' is loopback interface.\n"), std::string::npos);
}

}  // namespace
