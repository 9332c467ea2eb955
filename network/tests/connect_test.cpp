// The availability marks, the timed connect and the connects to endpoint lists, against real
// listeners on loopback addresses: a closed port refuses, a listener with a full backlog never
// answers.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/config/agent_options.h"
#include "network/endpoint_connect.h"
#include "network/ip_availability_cache.h"
#include "network/socket_connect_helper.h"
#include "network/tests/net_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using namespace io::net;
using test_support::hanging_listener_t;
using test_support::loopback_address;
using test_support::tcp_listener_t;
using test_support::what_of;

using options_scope_t = test_support::agent_options_scope_t;

SAddrInfo resolved(const std::string& address, int port = 1) {
    SAddrInfo info;
    info.address = loopback_address(address, port);
    info.family = info.address.ss_family;
    return info;
}

std::string addresses_of(const std::vector<SAddrInfo>& list) {
    std::string text;
    for (const SAddrInfo& info : list) {
        text += (text.empty() ? "" : " ") + SockAddrToString(info.address);
    }
    return text;
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

io_context_ptr_t new_context() {
    return boost::make_shared<boost::asio::io_context>();
}

// ---- Availability marks ---------------------------------------------------------------------

TEST(IpAvailabilityCache, SortsAvailableThenUnknownThenUnavailableKeepingOrder) {
    CIpAvailabilityCache cache;
    std::vector<SAddrInfo> list = {resolved("127.0.0.2"), resolved("127.0.0.3"), resolved("127.0.0.4"),
                                   resolved("::1"), resolved("127.0.0.5")};
    cache.SortByAvailability(list);
    EXPECT_EQ(addresses_of(list), "127.0.0.2 127.0.0.3 127.0.0.4 ::1 127.0.0.5");

    cache.MarkUnavailable(resolved("127.0.0.2", 80));
    cache.MarkAvailable(resolved("127.0.0.4", 443));  // the marks have no port
    cache.MarkUnavailable(resolved("::1"));
    cache.SortByAvailability(list);
    EXPECT_EQ(addresses_of(list), "127.0.0.4 127.0.0.3 127.0.0.5 127.0.0.2 ::1");

    cache.Clear();
    std::vector<SAddrInfo> marked = {resolved("127.0.0.2"), resolved("127.0.0.3"), resolved("127.0.0.4")};
    cache.MarkUnavailable(marked[0]);
    cache.MarkAvailable(marked[2]);
    cache.SortByAvailability(marked);
    EXPECT_EQ(addresses_of(marked), "127.0.0.4 127.0.0.3 127.0.0.2");
}

TEST(IpAvailabilityCache, AnIPv4AddressAndItsMappedFormShareOneMark) {
    CIpAvailabilityCache cache;
    EXPECT_EQ(CIpAvailabilityCache::MakeKey(resolved("::ffff:127.0.0.9")), "127.0.0.9");
    cache.MarkAvailable(resolved("::ffff:127.0.0.9"));
    std::vector<SAddrInfo> list = {resolved("::1"), resolved("127.0.0.9")};
    cache.SortByAvailability(list);
    EXPECT_EQ(addresses_of(list), "127.0.0.9 ::1");

    SAddrInfo broken = resolved("::1");
    broken.address.ss_family = AF_PACKET;
    broken.family = AF_PACKET;
    EXPECT_EQ(what_of([&] { cache.MarkAvailable(broken); }),
              "Unknown address family: '17'\n--tr:Failed to convert Addr info to str.\n"
              "--tr:Failed to mark address as available.");
    std::vector<SAddrInfo> with_broken = {resolved("::1"), broken};
    EXPECT_EQ(what_of([&] { cache.SortByAvailability(with_broken); }),
              "Unknown address family: '17'\n--tr:Failed to convert Addr info to str.\n"
              "--tr:Failed to sort addresses.");
    EXPECT_EQ(with_broken.size(), 2u);
    EXPECT_EQ(with_broken[1].family, AF_PACKET);
}

// ---- The timed connect ----------------------------------------------------------------------

TEST(ConnectWithTimeout, ConnectsAndRestoresTheDescriptorsOwnFlags) {
    tcp_listener_t listener("127.0.0.1");
    const sockaddr_storage address = loopback_address("127.0.0.1", listener.port());
    for (const bool non_blocking : {false, true}) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | (non_blocking ? SOCK_NONBLOCK : 0), 0);
        ASSERT_EQ(ConnectWithTimeout(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(sockaddr_in)),
                  0);
        EXPECT_EQ((::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0, non_blocking);
        ::close(fd);
    }
}

TEST(ConnectWithTimeout, ARefusedConnectIsReadFromSoError) {
    const sockaddr_storage address = loopback_address("127.0.0.1", test_support::closed_port());
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    errno = 0;
    EXPECT_EQ(ConnectWithTimeout(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(sockaddr_in)), -1);
    EXPECT_EQ(errno, ECONNREFUSED);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    ::close(fd);

    auto context = new_context();
    auto socket = boost::make_shared<boost::asio::ip::tcp::socket>(*context, boost::asio::ip::tcp::v4());
    const boost::system::error_code error =
        ConnectWithTimeout(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(sockaddr_in));
    EXPECT_EQ(error, boost::system::error_code(ECONNREFUSED, boost::system::system_category()));
}

TEST(ConnectWithTimeout, ATimeOutOfZeroGivesUpOnAConnectThatDoesNotCompleteAtOnce) {
    const options_scope_t options({{"PosixSocketConnectionTimeoutSec", "0"}});
    hanging_listener_t hanging;
    const sockaddr_storage address = loopback_address("127.0.0.1", hanging.port());
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    errno = 0;
    EXPECT_EQ(ConnectWithTimeout(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(sockaddr_in)), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    ::close(fd);
}

TEST(ConnectWithTimeout, UnreadableFlagsAreLoggedAndTheConnectStillReportsItsError) {
    test_support::log_capture_t capture;
    const sockaddr_storage address = loopback_address("127.0.0.1", 1);
    errno = 0;
    EXPECT_EQ(ConnectWithTimeout(-1, reinterpret_cast<const sockaddr*>(&address), sizeof(sockaddr_in)), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(capture.bodies(),
              "         | Cannot get socket flags for non-blocking mode for socket connecting. Reason: [" +
                  std::string(std::strerror(EBADF)) + "]\n");
}

// ---- One endpoint and the sequential strategy -----------------------------------------------

TEST(ConnectEndpoint, AClosedPortFailsAtOnceWithoutRetry) {
    const int port = test_support::closed_port();
    test_support::log_capture_t capture;
    auto context = new_context();
    EXPECT_EQ(
        what_of([&] { ConnectEndpoint(context, CNetworkEndpoint("127.0.0.1", port)); }),
        "Failed to connect to the endpoint [127.0.0.1:" + std::to_string(port) + "]. Connection refused");
    const std::string log = capture.bodies();
    EXPECT_EQ(count_of(log, "Trying to connect to the endpoint [127.0.0.1:" + std::to_string(port) + "]"), 1u)
        << log;
    EXPECT_NE(log.find("|   Connection status: system:111 ( Connection refused ).\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("retry"), std::string::npos) << log;
}

TEST(ConnectEndpoint, RetriesOnANewSocketAndConnectsOnTheSecondAttempt) {
    const int port = test_support::closed_port("127.0.0.2");
    const options_scope_t options(
        {{"SocketConnectionRetryCount", "3"}, {"SocketConnectionRetryIntervalSec", "7"}});
    int late_fd = -1;
    std::vector<uint32_t> pauses;
    SetConnectRetrySleep([&](uint32_t seconds) {
        pauses.push_back(seconds);
        // The listener comes up during the pause; binding the same port again.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        const sockaddr_storage address = loopback_address("127.0.0.2", port);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(sockaddr_in)), 0);
        ASSERT_EQ(::listen(fd, 4), 0);
        late_fd = fd;
    });
    test_support::log_capture_t capture;
    auto context = new_context();
    auto cache = boost::make_shared<CIpAvailabilityCache>();
    const tcp_socket_ptr_t socket = ConnectEndpoint(context, CNetworkEndpoint("127.0.0.2", port), cache);
    SetConnectRetrySleep(nullptr);
    EXPECT_TRUE(socket->is_open());
    EXPECT_EQ(socket->remote_endpoint().port(), port);
    ::close(late_fd);
    EXPECT_EQ(pauses, std::vector<uint32_t>{7});
    EXPECT_EQ(count_of(capture.bodies(), "WARN|Connect: retry initiated, waiting for [7] sec...\n"), 1u);
    // The success is the last mark.
    std::vector<SAddrInfo> list = {resolved("::1"), resolved("127.0.0.2")};
    cache->SortByAvailability(list);
    EXPECT_EQ(addresses_of(list), "127.0.0.2 ::1");
}

TEST(SequentialConnect, ReportsTheLastEndpointsFailureAndTheReachedEntry) {
    const int first = test_support::closed_port("127.0.0.1");
    const int second = test_support::closed_port("127.0.0.2");
    auto context = new_context();
    CNetworkEndpoint reached("untouched", 1);
    const std::vector<CNetworkEndpoint> failing = {CNetworkEndpoint("127.0.0.1", first),
                                                   CNetworkEndpoint("127.0.0.2", second)};
    EXPECT_EQ(
        what_of([&] { Connect(context, failing, reached); }),
        "Failed to connect to the endpoint [127.0.0.2:" + std::to_string(second) + "]. Connection refused");
    EXPECT_EQ(what_of([&] { Connect(context, {}, reached); }), "Failed to connect to endpoints [].");
    EXPECT_EQ(reached.GetHost(), "untouched");

    tcp_listener_t listener("::1");
    // A single endpoint takes the sequential way even with the concurrent bit.
    const std::vector<CNetworkEndpoint> one = {CNetworkEndpoint("127.0.0.1", first)};
    EXPECT_EQ(
        what_of([&] { Connect(context, one, reached, kConcurrentConnect, nullptr); }),
        "Failed to connect to the endpoint [127.0.0.1:" + std::to_string(first) + "]. Connection refused");
    const std::vector<CNetworkEndpoint> mixed = {failing[0], CNetworkEndpoint("::1", listener.port())};
    const tcp_socket_ptr_t socket = Connect(context, mixed, reached);
    EXPECT_EQ(reached, mixed[1]);
    EXPECT_TRUE(socket->remote_endpoint().address().is_v6());
}

// ---- The concurrent strategy ----------------------------------------------------------------

TEST(ConcurrentConnect, TheFirstConnectionWinsAndCutsAHangingOneShort) {
    // Without a cut the hanging candidate would wait for its 60 s time-out.
    const options_scope_t options({{"PosixSocketConnectionTimeoutSec", "60"}});
    hanging_listener_t hanging("127.0.0.1");
    tcp_listener_t listener("127.0.0.2");
    const std::vector<CNetworkEndpoint> endpoints = {CNetworkEndpoint("127.0.0.1", hanging.port()),
                                                     CNetworkEndpoint("127.0.0.2", listener.port())};
    auto context = new_context();
    auto cache = boost::make_shared<CIpAvailabilityCache>();
    CNetworkEndpoint reached;
    const auto start = std::chrono::steady_clock::now();
    const tcp_socket_ptr_t socket = Connect(context, endpoints, reached, kConcurrentConnect, cache);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(reached, endpoints[1]);
    ASSERT_TRUE(socket->is_open());
    EXPECT_EQ(socket->remote_endpoint().address().to_string(), "127.0.0.2");
    const int server = listener.accept();
    EXPECT_EQ(::write(server, "x", 1), 1);
    char byte = 0;
    EXPECT_EQ(::read(socket->native_handle(), &byte, 1), 1);
    ::close(server);
    // The cut candidate learned nothing about its address; the winner did.
    std::vector<SAddrInfo> list = {resolved("127.0.0.1"), resolved("::1"), resolved("127.0.0.2")};
    cache->SortByAvailability(list);
    EXPECT_EQ(addresses_of(list), "127.0.0.2 127.0.0.1 ::1");
}

TEST(ConcurrentConnect, WithoutWinnerRethrowsTheFirstCandidatesFailureAfterTheStatusLines) {
    const int first = test_support::closed_port("127.0.0.3");
    const int second = test_support::closed_port("::1");
    const std::vector<CNetworkEndpoint> endpoints = {CNetworkEndpoint("127.0.0.3", first),
                                                     CNetworkEndpoint("::1", second)};
    test_support::log_capture_t capture;
    auto context = new_context();
    CNetworkEndpoint reached;
    EXPECT_EQ(what_of([&] { ConcurrentConnect(context, endpoints, reached, nullptr); }),
              "Cannot connect to [127.0.0.3:" + std::to_string(first) +
                  "]. Error: system:111 (Connection refused)");
    const std::string log = capture.bodies();
    const size_t first_line = log.find("|   Connection [127.0.0.3:" + std::to_string(first) +
                                       "] status: Cannot connect to [127.0.0.3:" + std::to_string(first) +
                                       "]. Error: system:111 (Connection refused).\n");
    const size_t second_line = log.find("|   Connection [[::1]:" + std::to_string(second) +
                                        "] status: Cannot connect to [[::1]:" + std::to_string(second) +
                                        "]. Error: system:111 (Connection refused).\n");
    EXPECT_NE(first_line, std::string::npos) << log;
    EXPECT_NE(second_line, std::string::npos) << log;
    EXPECT_LT(first_line, second_line);
    EXPECT_EQ(what_of([&] { ConcurrentConnect(context, {}, reached, nullptr); }),
              "Failed to connect to endpoints [].");
}

TEST(ConcurrentConnect, DialsAnAddressOnceForTheFirstEndpointThatNamesIt) {
    // Both endpoints are 127.0.0.1; the second one's port would answer but is never dialled.
    const int closed = test_support::closed_port("127.0.0.1");
    tcp_listener_t listener("127.0.0.1");
    const std::vector<CNetworkEndpoint> endpoints = {CNetworkEndpoint("127.0.0.1", closed),
                                                     CNetworkEndpoint("::ffff:127.0.0.1", listener.port())};
    test_support::log_capture_t capture;
    auto context = new_context();
    CNetworkEndpoint reached;
    EXPECT_EQ(what_of([&] { Connect(context, endpoints, reached, kConcurrentConnect, nullptr); }),
              "Cannot connect to [127.0.0.1:" + std::to_string(closed) +
                  "]. Error: system:111 (Connection refused)");
    EXPECT_EQ(count_of(capture.bodies(), "Trying to connect to the endpoint"), 1u) << capture.bodies();
}

TEST(ConcurrentConnect, ACandidateThatFailsFirstAndConnectsOnItsSecondAttemptIsChosen) {
    const int port = test_support::closed_port("127.0.0.4");
    const int never = test_support::closed_port("127.0.0.5");
    const options_scope_t options(
        {{"SocketConnectionRetryCount", "2"}, {"SocketConnectionRetryIntervalSec", "1"}});
    // Each candidate pauses once, after its failed first attempt; when both have, the listener of
    // 127.0.0.4 comes up and both go on to their second attempt.
    std::mutex mutex;
    std::condition_variable both_paused;
    int paused = 0;
    int listening = -1;
    SetConnectRetrySleep([&](uint32_t) {
        std::unique_lock<std::mutex> lock(mutex);
        if (++paused == 2) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            const int on = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
            const sockaddr_storage address = loopback_address("127.0.0.4", port);
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(sockaddr_in)) == 0 &&
                ::listen(fd, 4) == 0) {
                listening = fd;
            }
            both_paused.notify_all();
        }
        both_paused.wait(lock, [&] { return paused >= 2; });
    });
    const std::vector<CNetworkEndpoint> endpoints = {CNetworkEndpoint("127.0.0.5", never),
                                                     CNetworkEndpoint("127.0.0.4", port)};
    auto context = new_context();
    CNetworkEndpoint reached;
    const std::string outcome = what_of([&] {
        const tcp_socket_ptr_t socket = ConcurrentConnect(context, endpoints, reached, nullptr);
        EXPECT_EQ(socket->remote_endpoint().port(), port);
    });
    SetConnectRetrySleep(nullptr);
    ASSERT_GE(listening, 0);
    ::close(listening);
    EXPECT_EQ(outcome, "<nothing thrown>");
    EXPECT_EQ(reached, endpoints[1]);
}

}  // namespace
