// The IP socket on real loopback sockets: binding to port ranges with and without retries,
// creation under the network policy (in child processes, since its switches never clear),
// keep-alive and the other options, connecting and accepting, the waits with their time-outs
// and the local close, the exact-size and non-blocking transfers, datagrams, and the socket byte
// device and the TCP exception wrapper over it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/close_tcp_connection.h"
#include "CommonLib/errors/exc_base.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/errors/socket_timeout_exc.h"
#include "CommonLib/errors/trace_info.h"
#include "CommonLib/streams/closeable_dev.h"
#include "CommonLib/streams/io_dev.h"
#include "network/network_endpoint.h"
#include "network/network_policy.h"
#include "network/sock_addr.h"
#include "network/socket_calls.h"
#include "network/socket_ip.h"
#include "network/socket_ip_dev.h"
#include "network/tcp_io_dev_exc_wrap.h"
#include "network/tests/ip_socket_pair.h"
#include "network/tests/net_test_support.h"
#include "tests/support/blocked_thread.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using api::CSocketIP;
using test_support::exit_with;
using test_support::ip_socket_pair_t;
using test_support::make_ip_socket_pair;
using test_support::tcp_listener_t;
using test_support::what_of;

using socket_ptr_t = boost::shared_ptr<CSocketIP>;

std::string bytes_text(const std::vector<byte_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The local address a descriptor is bound to, as "<address>:<port>" ("[v6]:port").
std::string local_address_of(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return std::string("getsockname: ") + std::strerror(errno);
    }
    return io::net::SockAddrToEndpointString(address);
}

int int_option(int fd, int level, int name) {
    int value = -1;
    socklen_t length = sizeof(value);
    if (::getsockopt(fd, level, name, &value, &length) != 0) {
        return -1000 - errno;
    }
    return value;
}

// The time-out argument (ms) of the poll that thread `tid` sleeps in, from the kernel's view of
// the call; INT_MIN when it is not in poll.
long poll_timeout_of(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    std::string fds;
    std::string count;
    std::string timeout;
    if (!(in >> number >> fds >> count >> timeout) || number != SYS_poll) {
        return INT_MIN;
    }
    return static_cast<long>(static_cast<int>(std::stoul(timeout, nullptr, 16)));
}

// True once thread `tid` sleeps in a poll whose time-out is `timeout_ms`; false after 10 s.
bool wait_for_poll_timeout(pid_t tid, long timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (poll_timeout_of(tid) == timeout_ms) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A UDP port on 127.0.0.1 that nobody had a moment ago.
int free_udp_port() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address = test_support::loopback_address("127.0.0.1", 0);
    socklen_t length = sizeof(sockaddr_in);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);
}

// ---- Binding -----------------------------------------------------------------------------------

TEST(CSocketIPBind, ABusyPortFailsTheRangeAndTheTraceSaysSo) {
    tcp_listener_t busy("127.0.0.1");
    const auto port = static_cast<uint16_t>(busy.port());
    test_support::log_capture_t capture;
    CSocketIP socket(true);
    uint16_t bound = 0;
    EXPECT_EQ(
        what_of([&] { socket.BindToPortRange(port, port, bound, false, true, true, nullptr); }),
        "Cannot bind socket to port range: [" + std::to_string(port) + ":" + std::to_string(port) + "].");
    EXPECT_EQ(bound, 0);
    const std::string bodies = capture.bodies();
    EXPECT_NE(bodies.find("net      | Binding to port range. Min: " + std::to_string(port) +
                          ", Max: " + std::to_string(port) + ". Failed.\n"),
              std::string::npos)
        << bodies;
}

TEST(CSocketIPBind, RejectsPortZeroAndAReversedRange) {
    const struct {
        uint16_t min;
        uint16_t max;
        const char* what;
    } cases[] = {
        {0, 10, "Invalid minimal port: Port 0 is not allowed to bind."},
        {0, 0, "Invalid minimal port: Port 0 is not allowed to bind."},
        {9402, 9401, "Port range is invalid. Min: 9402, Max: 9401"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSocketIP socket(true);
        uint16_t bound = 0;
        EXPECT_EQ(what_of([&] { socket.BindToPortRange(c.min, c.max, bound, false, false, true, nullptr); }),
                  c.what);
    }
}

TEST(CSocketIPBind, TheLastPortOfTheRangeEndsTheWalk) {
    // A range ending at 65535 must stop there rather than wrap to port 0 (which would bind any
    // free port and report success).
    int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address = test_support::loopback_address("127.0.0.1", 65535);
    if (::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof(sockaddr_in)) != 0 &&
        errno != EADDRINUSE) {
        ::close(holder);
        GTEST_SKIP() << "cannot hold port 65535: " << std::strerror(errno);
    }
    CSocketIP socket(true);
    uint16_t bound = 0;
    EXPECT_EQ(what_of([&] { socket.BindToPortRange(65535, 65535, bound, false, false, true, nullptr); }),
              "Cannot bind socket to port range: [65535:65535].");
    EXPECT_EQ(local_address_of(socket.descriptor()), "[::]:0");  // never bound
    ::close(holder);
}

TEST(CSocketIPBind, TakesTheFirstFreePortOfTheRange) {
    // Two neighbouring ports: hold the first, leave the second.
    tcp_listener_t first("127.0.0.1");
    const auto low = static_cast<uint16_t>(first.port());
    if (low == 65535) {
        GTEST_SKIP() << "no port after " << low;
    }
    CSocketIP socket(true);
    uint16_t bound = 0;
    try {
        socket.BindToPortRange(low, low + 1, bound, false, false, true, nullptr);
    } catch (const std::exception& e) {
        GTEST_SKIP() << "port " << low + 1 << " is taken too: " << e.what();
    }
    EXPECT_EQ(bound, low + 1);
}

TEST(CSocketIPBind, ALoopbackOnlyIPv6SocketBindsTheMappedIPv4Loopback) {
    CSocketIP socket(true);
    ASSERT_TRUE(socket.IsIPv6());
    const int port = test_support::closed_port();
    uint16_t bound = 0;
    socket.BindToPortRange(static_cast<uint16_t>(port), static_cast<uint16_t>(port), bound, false, true, true,
                           nullptr);
    EXPECT_EQ(bound, port);
    EXPECT_EQ(local_address_of(socket.descriptor()), "[::ffff:127.0.0.1]:" + std::to_string(port));
    EXPECT_EQ(int_option(socket.descriptor(), IPPROTO_IPV6, IPV6_V6ONLY), 0);
    EXPECT_EQ(int_option(socket.descriptor(), SOL_SOCKET, SO_REUSEADDR), 1);

    // And an IPv4 client reaches it.
    socket.Listen();
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address = test_support::loopback_address("127.0.0.1", port);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(sockaddr_in)), 0);
    const socket_ptr_t accepted = socket.Accept();
    EXPECT_EQ(accepted->GetPeerAddress(),
              "remote: [::ffff:127.0.0.1]:" +
                  local_address_of(client).substr(local_address_of(client).rfind(':') + 1));
    ::close(client);
}

TEST(CSocketIPBind, RetriesABusyPortUntilItIsFreed) {
    auto busy = std::make_unique<tcp_listener_t>("127.0.0.1");
    const auto port = static_cast<uint16_t>(busy->port());
    test_support::log_capture_t capture;
    CSocketIP socket(true);
    std::future<uint16_t> bind = std::async(std::launch::async, [&] {
        uint16_t bound = 0;
        socket.BindToPortRange(port, port, bound, true, false, true, nullptr, 20);
        return bound;
    });
    ASSERT_TRUE(capture.wait_for("Retry to bind socket: 0 out of 120..."));
    busy.reset();
    EXPECT_EQ(bind.get(), port);
    EXPECT_EQ(local_address_of(socket.descriptor()), "[::ffff:127.0.0.1]:" + std::to_string(port));
    EXPECT_NE(capture.bodies().find("net      | Retry to bind socket: 0 out of 120...\n"), std::string::npos);
}

TEST(CSocketIPBind, ACancelEventEndsTheRetriesAtOnce) {
    tcp_listener_t busy("127.0.0.1");
    const auto port = static_cast<uint16_t>(busy.port());
    auto cancel = boost::make_shared<posix::posix_manual_reset_event_t>(true);
    test_support::log_capture_t capture;
    CSocketIP socket(true);
    uint16_t bound = 0;
    // The default pause of 10 s would hold the test for 20 minutes; the set event ends it after
    // the first attempt.
    EXPECT_EQ(
        what_of([&] { socket.BindToPortRange(port, port, bound, true, false, true, cancel); }),
        "Cannot bind socket to port range: [" + std::to_string(port) + ":" + std::to_string(port) + "].");
    const std::string bodies = capture.bodies();
    EXPECT_NE(bodies.find("Retry to bind socket: 0 out of 120..."), std::string::npos) << bodies;
    EXPECT_EQ(bodies.find("Retry to bind socket: 1 out of 120..."), std::string::npos) << bodies;
}

TEST(CSocketIPBind, APrivilegedPortFailsAtOnceForAnUnprivilegedUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to drop to uid 65534";
    }
    EXPECT_EXIT(
        exit_with([] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                return std::string("cannot drop to 65534: ") + std::strerror(errno);
            }
            CSocketIP socket(true);
            uint16_t bound = 0;
            const std::string what =
                what_of([&] { socket.BindToPortRange(80, 81, bound, true, false, true, nullptr, 1); });
            return what == "Cannot bind socket to specified port: 80. Error code: 13" ? std::string() : what;
        }),
        testing::ExitedWithCode(0), "");
}

// ---- Creation under the network policy ---------------------------------------------------------

// A socket(2) that has no IPv6, as a kernel built without it answers.
int socket_without_ipv6(int domain, int type, int protocol) {
    if (domain == AF_INET6) {
        errno = EAFNOSUPPORT;
        return -1;
    }
    return io::net::real_socket_calls().socket(domain, type, protocol);
}

TEST(CSocketIPPolicy, CreationFollowsThePolicyAndTheKernel) {
    const struct {
        const char* name;
        std::function<std::string()> body;
    } cases[] = {
        {"IPv6 off: an IPv4 socket from the start",
         [] {
             io::net::GetNetworkPolicy()->DisableIPv6();
             CSocketIP socket(true);
             if (socket.IsIPv6() || io::net::GetSocketFamily(socket.descriptor()) != AF_INET) {
                 return std::string("not IPv4");
             }
             return std::string();
         }},
        {"no IPv6 in the kernel: IPv4 instead",
         [] {
             io::net::socket_calls().socket = &socket_without_ipv6;
             CSocketIP socket(true);
             if (socket.IsIPv6() || io::net::GetSocketFamily(socket.descriptor()) != AF_INET) {
                 return std::string("not IPv4");
             }
             return std::string();
         }},
        {"no IPv6 in the kernel and IPv4 off",
         [] {
             io::net::socket_calls().socket = &socket_without_ipv6;
             io::net::GetNetworkPolicy()->DisableIPv4();
             const std::string what = what_of([] { CSocketIP socket(true); });
             return what == "CSocketIP: cannot create socket. IPv6 sockets are not supported and other "
                            "socket "
                            "family is forbidden by policy"
                        ? std::string()
                        : what;
         }},
        {"adopting under the policy",
         [] {
             io::net::GetNetworkPolicy()->DisableIPv6();
             const int v6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
             const std::string what = what_of([&] { CSocketIP socket(v6, false); });
             // The descriptor stays the caller's when the constructor refuses it.
             if (::fcntl(v6, F_GETFD) == -1) {
                 return std::string("descriptor closed");
             }
             ::close(v6);
             if (what != "CSocketIP: cannot create socket. Got IPv6 handle but IPv6 is forbidden by policy") {
                 return what;
             }
             io::net::GetNetworkPolicy()->DisableIPv4();
             const int v4 = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
             const std::string v4_what = what_of([&] { CSocketIP socket(v4, false); });
             ::close(v4);
             return v4_what ==
                            "CSocketIP: cannot create socket. Got IPv4 handle but IPv4 is forbidden by policy"
                        ? std::string()
                        : v4_what;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(exit_with(c.body), testing::ExitedWithCode(0), "");
    }
}

TEST(CSocketIPPolicy, ByDefaultASocketIsDualStackIPv6) {
    CSocketIP socket(true);
    EXPECT_TRUE(socket.IsIPv6());
    EXPECT_EQ(io::net::GetSocketFamily(socket.descriptor()), AF_INET6);
    EXPECT_EQ(int_option(socket.descriptor(), IPPROTO_IPV6, IPV6_V6ONLY), 0);
    EXPECT_EQ(int_option(socket.descriptor(), SOL_SOCKET, SO_TYPE), SOCK_STREAM);
    EXPECT_NE(::fcntl(socket.descriptor(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(socket.GetPeerAddress(), "n/a");
    CSocketIP datagrams(false);
    EXPECT_EQ(int_option(datagrams.descriptor(), SOL_SOCKET, SO_TYPE), SOCK_DGRAM);
}

// ---- Options -----------------------------------------------------------------------------------

TEST(CSocketIPOptions, KeepAliveAndNagleReadBackAsSet) {
    CSocketIP socket(true);
    const int fd = socket.descriptor();
    socket.SetKeepAlive(15000, 2000);
    EXPECT_EQ(int_option(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(int_option(fd, IPPROTO_TCP, TCP_KEEPIDLE), 15);
    EXPECT_EQ(int_option(fd, IPPROTO_TCP, TCP_KEEPINTVL), 2);
    EXPECT_EQ(int_option(fd, IPPROTO_TCP, TCP_KEEPCNT), 5);
    socket.SetNagle(false);
    EXPECT_EQ(int_option(fd, IPPROTO_TCP, TCP_NODELAY), 1);
    socket.SetNagle(true);
    EXPECT_EQ(int_option(fd, IPPROTO_TCP, TCP_NODELAY), 0);
    socket.SetNonBlockingMode();
    EXPECT_NE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
}

TEST(CSocketIPOptions, FailuresCarryTheErrnoSuffix) {
    CSocketIP socket(true);
    int ignored = 0;
    EXPECT_EQ(what_of([&] { socket.Ioctl(0x7fff, &ignored); }),
              "ioctlsocket error in CSocketIP::Ioctl Errno error: [25].");
    socket.Close();
    EXPECT_EQ(what_of([&] { socket.SetNagle(true); }),
              "setsockopt failed to set TCP_NODELAY Errno error: [9].");
    EXPECT_EQ(what_of([&] { socket.GetBytesCountInRecvBuffer(); }),
              "ioctlsocket FIONREAD failed in CSocketIP::GetBytesCountInRecvBuffer Errno error: [9].");
    EXPECT_EQ(what_of([&] { socket.Listen(); }),
              "Cannot listen socket in CSocketIP::Listen Errno error: [9].");
    EXPECT_EQ(what_of([&] { socket.Accept(); }), "Cannot accept socket Errno error: [9].");
    socket.SetNonBlockingMode();  // nothing on a closed socket, and no exception
}

TEST(CSocketIPOptions, DetachLeavesTheDescriptorOpenAndASecondCloseDoesNothing) {
    int fd = -1;
    {
        CSocketIP socket(true);
        fd = socket.Detach();
        EXPECT_EQ(socket.descriptor(), -1);
        EXPECT_EQ(socket.GetPeerAddress(), "n/a");
        socket.Close();  // nothing: the object is empty
    }
    EXPECT_NE(::fcntl(fd, F_GETFD), -1);
    ::close(fd);

    CSocketIP socket(true);
    socket.Close();
    EXPECT_EQ(socket.descriptor(), -1);
    socket.Close();
}

// ---- Connecting and accepting ------------------------------------------------------------------

TEST(CSocketIPConnect, ConnectsByIpAndAcceptsWithThePeerTexts) {
    CSocketIP listener(true);
    const int port = test_support::closed_port();
    uint16_t bound = 0;
    listener.BindToPortRange(static_cast<uint16_t>(port), static_cast<uint16_t>(port), bound, false, true,
                             true, nullptr);
    listener.Listen();

    CSocketIP client(true);
    client.ConnectByIp(io::net::CNetworkEndpoint("127.0.0.1", port));
    EXPECT_EQ(client.GetPeerAddress(), "[::ffff:127.0.0.1]:" + std::to_string(port));
    const socket_ptr_t accepted = listener.Accept();
    const std::string client_port =
        local_address_of(client.descriptor()).substr(local_address_of(client.descriptor()).rfind(':') + 1);
    EXPECT_EQ(accepted->GetPeerAddress(), "remote: [::ffff:127.0.0.1]:" + client_port);
    EXPECT_FALSE(accepted->IsEncrypted());

    client.Send("ping", 4, 5);
    char buffer[4] = {};
    accepted->Recv(buffer, 4, 5);
    EXPECT_EQ(std::string(buffer, 4), "ping");
}

TEST(CSocketIPConnect, ConnectFailuresNameTheirAddress) {
    const int port = test_support::closed_port();
    CSocketIP v6(true);
    EXPECT_EQ(what_of([&] { v6.ConnectByIp(io::net::CNetworkEndpoint("127.0.0.1", port)); }),
              "Cannot connect to socket by IP [[::ffff:127.0.0.1]:" + std::to_string(port) +
                  "]. Errno error: [111].");
    // An IPv4 socket (adopted) cannot dial an IPv6 endpoint.
    CSocketIP v4(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), false, "");
    EXPECT_EQ(what_of([&] { v4.ConnectByIp(io::net::CNetworkEndpoint("::1", port)); }),
              "Cannot connect by IP in CSocketIP::ConnectByIp. Socket version is V4. IP endpoint: '[::1]:" +
                  std::to_string(port) + "'");
    EXPECT_EQ(what_of([&] { v4.ConnectByIp(io::net::CNetworkEndpoint("127.0.0.1", port)); }),
              "Cannot connect to socket by IP [127.0.0.1:" + std::to_string(port) + "]. Errno error: [111].");
    CSocketIP none(true);
    EXPECT_EQ(what_of([&] { none.ConnectByAlias({}, 1); }), "Cannot connect by alias. Error: ");
    EXPECT_EQ(what_of([&] { none.ConnectByHost("127.0.0.1", port); }),
              "Cannot connect to host '127.0.0.1'. Error 'Cannot connect to socket. Errno error: [111].'");
}

TEST(CSocketIPConnect, AnAddressThatRefusedLeavesTheSocketFreeForTheNext) {
    // 127.0.0.1 refuses (nobody listens there on that port); the same socket then reaches ::1.
    tcp_listener_t listener("::1");
    CSocketIP client(true);
    client.ConnectByAlias({"127.0.0.1", "::1"}, static_cast<unsigned>(listener.port()));
    EXPECT_EQ(client.GetPeerAddress(), "::1:" + std::to_string(listener.port()));
    const int server = listener.accept();
    EXPECT_EQ(local_address_of(server), "[::1]:" + std::to_string(listener.port()));
    ::close(server);
}

// ---- Waits and transfers -----------------------------------------------------------------------

TEST(CSocketIPTransfer, ARecvFromASilentPeerTimesOutAndTheSocketStaysUsable) {
    const ip_socket_pair_t pair = make_ip_socket_pair();
    char buffer[4] = {};
    try {
        pair.server->Recv(buffer, 1, 1);
        ADD_FAILURE() << "no time-out";
    } catch (const exc::socket_timeout_exc_t& e) {
        EXPECT_STREQ(e.what(), "Socket recv operation timed out (1 sec).");
    }
    pair.client->Send("abcd", 4, 1);
    pair.server->Recv(buffer, 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
}

TEST(CSocketIPTransfer, TheTimeOutBoundsEachWaitAndStaysForLaterTransfers) {
    const ip_socket_pair_t pair = make_ip_socket_pair();
    // 10 bytes that arrive as 4 and 6: two waits, each with the socket's time-out of 7 s.
    std::vector<byte_t> received(10);
    std::promise<pid_t> reader_tid;
    std::future<void> reader = std::async(std::launch::async, [&] {
        reader_tid.set_value(test_support::current_tid());
        pair.server->Recv(received.data(), received.size(), 7);
    });
    const pid_t tid = reader_tid.get_future().get();
    ASSERT_TRUE(test_support::wait_until_in_poll(tid));
    if (poll_timeout_of(tid) == INT_MIN) {
        GTEST_SKIP() << "poll is not the poll system call here";
    }
    EXPECT_EQ(poll_timeout_of(tid), 7000);
    pair.client->Send("0123", 4);
    // The reader takes the 4 bytes and waits again for the rest, again for up to 7 s.
    do {
        ASSERT_TRUE(test_support::wait_until_in_poll(tid));
    } while (pair.server->GetBytesCountInRecvBuffer() != 0);
    ASSERT_TRUE(test_support::wait_until_in_poll(tid));
    EXPECT_EQ(poll_timeout_of(tid), 7000);
    pair.client->Send("456789", 6);
    reader.get();
    EXPECT_EQ(bytes_text(received), "0123456789");

    // The form without a time-out keeps 7; the socket byte device sets 0 (no limit).
    std::promise<pid_t> second_tid;
    std::future<std::string> second = std::async(std::launch::async, [&] {
        second_tid.set_value(test_support::current_tid());
        char byte = 0;
        pair.server->Recv(&byte, 1);
        api::CSocketIPDev dev(pair.server);
        return what_of([&] { dev.read(&byte, 1); });
    });
    const pid_t tid2 = second_tid.get_future().get();
    ASSERT_TRUE(test_support::wait_until_in_poll(tid2));
    EXPECT_EQ(poll_timeout_of(tid2), 7000);
    pair.client->Send("x", 1);
    ASSERT_TRUE(wait_for_poll_timeout(tid2, -1));
    pair.server->Close();
    EXPECT_EQ(second.get(), "TCP stream was closed");
}

TEST(CSocketIPTransfer, CloseOnAnotherThreadEndsAWait) {
    // A connected socket (shut down by the close) and a listening one, whose wait only the
    // cancellation pipe ends.
    const ip_socket_pair_t pair = make_ip_socket_pair();
    CSocketIP listener(true);
    const int port = test_support::closed_port();
    uint16_t bound = 0;
    listener.BindToPortRange(static_cast<uint16_t>(port), static_cast<uint16_t>(port), bound, false, false,
                             true, nullptr);
    listener.Listen();

    const struct {
        const char* name;
        std::function<void()> wait;
        std::function<void()> close;
    } cases[] = {
        {"Recv",
         [&] {
             char buffer[8];
             pair.server->Recv(buffer, sizeof buffer, 0);
         },
         [&] { pair.server->Close(); }},
        {"the read wait of a listener", [&] { listener.Read(0); }, [&] { listener.Close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::promise<pid_t> tid;
        std::future<std::string> waiter = std::async(std::launch::async, [&] {
            tid.set_value(test_support::current_tid());
            return what_of<exc::CCloseTCPConnection>(c.wait);
        });
        ASSERT_TRUE(test_support::wait_until_in_poll(tid.get_future().get()));
        c.close();
        EXPECT_EQ(waiter.get(), "TCP stream was closed");
        // Every later wait ends at once.
        EXPECT_EQ(what_of<exc::CCloseTCPConnection>(c.wait), "TCP stream was closed");
    }
}

TEST(CSocketIPTransfer, ReadsOfNothingAndOverUnconnectedSocketsAreRefused) {
    const ip_socket_pair_t pair = make_ip_socket_pair();
    char buffer[1];
    EXPECT_EQ(what_of([&] { pair.server->Recv(buffer, 0, 1); }), "Not reached.");
    CSocketIP unconnected(true);
    EXPECT_EQ(what_of([&] { unconnected.Recv(buffer, 1, 1); }).substr(0, 45),
              "Trying to receive over not connected socket.\n");
    EXPECT_EQ(what_of([&] { unconnected.Send(buffer, 1, 1); }), "Trying to send over not connected socket.");
}

TEST(CSocketIPTransfer, APeerThatClosedEndsTheConnection) {
    const test_support::sigpipe_ignored_t sigpipe_ignored;
    const ip_socket_pair_t pair = make_ip_socket_pair();
    pair.client->Send("last", 4);
    pair.client->Close();
    char buffer[8] = {};
    // What was sent before the close still arrives, then the end.
    pair.server->Recv(buffer, 4, 5);
    EXPECT_EQ(std::string(buffer, 4), "last");
    EXPECT_EQ(what_of<exc::CCloseTCPConnection>([&] { pair.server->Recv(buffer, 1, 5); }),
              "TCP stream was closed");
    std::streamsize count = 7;
    EXPECT_EQ(what_of<exc::CCloseTCPConnection>(
                  [&] { pair.server->ReadDecrypted(reinterpret_cast<byte_t*>(buffer), 1, count); }),
              "TCP stream was closed");
    // The first send may still go out (the peer answers it with a reset); a later one finds the
    // connection broken.
    std::string failure = "<nothing thrown>";
    for (int attempt = 0; attempt < 100 && failure == "<nothing thrown>"; ++attempt) {
        failure = what_of([&] { pair.server->Send("more", 4, 5); });
    }
    EXPECT_EQ(failure,
              "Error in virtual std::streamsize api::CSocketIP::Write(const byte_t*, size_t) (errno: 32)");
}

TEST(CSocketIPTransfer, NonBlockingHelpersReportWhatTheSocketTakesAndHolds) {
    const ip_socket_pair_t pair = make_ip_socket_pair();
    pair.server->SetNonBlockingMode();
    byte_t buffer[64] = {};
    std::streamsize count = 7;
    EXPECT_FALSE(pair.server->ReadDecrypted(buffer, sizeof buffer, count));
    EXPECT_EQ(count, 0);

    const byte_t text[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    ASSERT_TRUE(pair.client->WriteRaw(text, sizeof text, count));
    EXPECT_EQ(count, 10);
    ASSERT_TRUE(pair.server->Read(5));
    EXPECT_EQ(pair.server->GetBytesCountInRecvBuffer(), 10);
    // More than INT_MAX bytes asked for, into a buffer that large (address space only): the call
    // asks for INT_MAX and takes what is there, rather than the count's low 32 bits (here 4).
    const size_t huge = (size_t{1} << 32) + 4;
    void* space =
        ::mmap(nullptr, huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(space, MAP_FAILED);
    byte_t* large = static_cast<byte_t*>(space);
    EXPECT_TRUE(pair.server->ReadDecrypted(large, huge, count));
    EXPECT_EQ(count, 10);
    EXPECT_EQ(std::string(large, large + 10), "0123456789");
    ::munmap(space, huge);

    const auto copy = pair.client->EncryptBuffer(text, 3);
    EXPECT_EQ(std::string(copy->begin(), copy->end()), "012");
    EXPECT_FALSE(pair.client->IsEncrypted());
}

TEST(CSocketIPTransfer, DatagramsGoToAndComeFromAnAddress) {
    CSocketIP receiver(false);
    const auto port = static_cast<uint16_t>(free_udp_port());
    uint16_t bound = 0;
    receiver.BindToPortRange(port, port, bound, false, false, true, nullptr);
    CSocketIP sender(false);
    sockaddr_storage to = test_support::loopback_address("::ffff:127.0.0.1", port);
    EXPECT_EQ(sender.SendTo("datagram", 8, to), 8u);
    char buffer[16] = {};
    sockaddr_storage from{};
    from.ss_family = AF_INET6;
    EXPECT_EQ(receiver.RecvFrom(buffer, sizeof buffer, from), 8u);
    EXPECT_EQ(std::string(buffer, 8), "datagram");
    EXPECT_EQ(io::net::SockAddrToString(from), "::ffff:127.0.0.1");
}

// ---- The byte device and the TCP exception wrapper --------------------------------------------

TEST(CSocketIPDev, MovesWholeBuffersThroughTheSocket) {
    const ip_socket_pair_t pair = make_ip_socket_pair();
    api::CSocketIPDev client(pair.client);
    api::CSocketIPDev server(pair.server);
    EXPECT_EQ(client.write("0123456789", 10), 10u);
    char buffer[10] = {};
    EXPECT_EQ(server.read(buffer, 10), 10u);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
}

// A device whose transfers give a fixed result or throw a fixed exception.
class scripted_dev_t : public io::io_dev_t, public io::closeable_dev_t {
public:
    explicit scripted_dev_t(uint64_t result) : result_(result) {}
    explicit scripted_dev_t(exc::runtime_exc_t failure)
        : failure_(new exc::runtime_exc_t(std::move(failure))) {}
    uint64_t read(void*, uint64_t) override { return transfer(); }
    uint64_t write(const void*, uint64_t) override { return transfer(); }
    void close() override { ++closes; }
    int closes = 0;

private:
    uint64_t transfer() {
        if (failure_) {
            failure_->raise();
        }
        return result_;
    }
    uint64_t result_ = 0;
    std::shared_ptr<exc::runtime_exc_t> failure_;
};

TEST(TcpIoDevExcWrap, TurnsEveryEndOfTheConnectionIntoOneException) {
    exc::runtime_exc_t peer_gone("Connection closed by client.");
    peer_gone.add_event(exc::connection_closed);
    const struct {
        const char* name;
        boost::shared_ptr<scripted_dev_t> dev;
        const char* read_what;
    } cases[] = {
        {"end of stream", boost::make_shared<scripted_dev_t>(0), "TCP stream was closed"},
        {"closed marker", boost::make_shared<scripted_dev_t>(static_cast<uint64_t>(-1)),
         "TCP stream was closed"},
        {"peer gone", boost::make_shared<scripted_dev_t>(peer_gone), "TCP stream was closed"},
        {"other failure", boost::make_shared<scripted_dev_t>(exc::runtime_exc_t("disk on fire")),
         "disk on fire"},
        {"data", boost::make_shared<scripted_dev_t>(3), "<nothing thrown>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api::tcp_io_dev_exc_wrap_t wrap(c.dev);
        char buffer[3];
        EXPECT_EQ(what_of([&] { wrap.read(buffer, 3); }), c.read_what);
        EXPECT_EQ(what_of([&] { wrap.write(buffer, 3); }), c.read_what);
    }
    // The replacement is a plain exc::CCloseTCPConnection, without the device's texts.
    api::tcp_io_dev_exc_wrap_t wrap(boost::make_shared<scripted_dev_t>(peer_gone));
    char buffer[3];
    EXPECT_EQ(what_of<exc::CCloseTCPConnection>([&] { wrap.read(buffer, 3); }), "TCP stream was closed");
}

TEST(TcpIoDevExcWrap, ClosesTheWrappedDeviceAndKeepsIt) {
    auto dev = boost::make_shared<scripted_dev_t>(5);
    api::tcp_io_dev_exc_wrap_t wrap(dev);
    wrap.close();
    wrap.close();
    EXPECT_EQ(dev->closes, 2);
    char buffer[5];
    EXPECT_EQ(wrap.read(buffer, 5), 5u);
}

}  // namespace
