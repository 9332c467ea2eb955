// The kRPC server with a session factory of the test's own, over loopback TCP: the stream and
// local sessions that the command server's factory never takes, how the server's stop ends
// a session that waits on its raw socket, a peer that closes in the middle of a request, and a
// server whose process runs out of descriptors.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/streams/binary_stream.h"
#include "CommonLib/streams/exact_transfer.h"
#include "CommonLib/threads/errno_exc.h"
#include "network/local_connection.h"
#include "network/net_section.h"
#include "network/network_reconnect_global_state.h"
#include "network/network_trottling_ctx.h"
#include "network/tests/net_test_support.h"
#include "rpc/data_stream.h"
#include "rpc/krpc_exclusive_port_listener.h"
#include "rpc/krpc_server.h"
#include "rpc/session_types.h"
#include "rpc/tests/scripted_peer.h"
#include "tests/support/log_capture.h"
#include "tests/support/open_descriptors.h"

namespace {

using test_support::bytes_t;

// Takes AuxSessionType2 as a stream session that answers each line with "echo: " and the line,
// and AuxSessionType3 as a local session that does the same over the local connection.
class echo_factory_t : public kavorrpc::ISessionFactory {
public:
    class stream_session_t : public kavorrpc::IKRpcSession {
    public:
        explicit stream_session_t(boost::shared_ptr<kavorrpc::CDataStream> stream)
            : stream_(std::move(stream)) {}
        void Run() override {
            for (;;) {
                stream_->SendLine("echo: " + stream_->ReadLine());
            }
        }
        void Stop() override {}

    private:
        const boost::shared_ptr<kavorrpc::CDataStream> stream_;
    };

    class local_session_t : public kavorrpc::IKRpcSession {
    public:
        local_session_t(boost::shared_ptr<io::io_dev_t> device, std::string id)
            : device_(std::move(device)), id_(std::move(id)) {}
        void Run() override {
            char byte = 0;
            io::binary_stream_tt stream(device_);
            io::read_exact(stream, &byte, 1);
            const std::string answer = id_ + ":" + byte;
            io::write_exact(stream, answer.data(), answer.size());
        }
        void Stop() override {}

    private:
        const boost::shared_ptr<io::io_dev_t> device_;
        const std::string id_;
    };

    bool IsRawSocketSessionType(const guid::guid_t&) override { return false; }
    bool IsThrottledSessionType(const guid::guid_t&) override { return false; }
    bool IsLocalSessionType(const guid::guid_t& type) override { return type == kavorrpc::AuxSessionType3(); }
    kavorrpc::IKRpcSession::ptr_t CreateStreamSession(const boost::shared_ptr<kavorrpc::CDataStream>& stream,
                                                      const guid::guid_t& type) override {
        if (!(type == kavorrpc::AuxSessionType2())) {
            return nullptr;
        }
        return boost::make_shared<stream_session_t>(stream);
    }
    kavorrpc::IKRpcSession::ptr_t CreateRawSocketSession(const boost::shared_ptr<io::io_dev_t>&,
                                                         const guid::guid_t&, const std::string&,
                                                         bool) override {
        return nullptr;
    }
    kavorrpc::IKRpcSession::ptr_t CreateLocalSession(const boost::shared_ptr<io::io_dev_t>& device,
                                                     const guid::guid_t&, const std::string& id) override {
        return boost::make_shared<local_session_t>(device, id);
    }
};

class KRpcServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ::signal(SIGPIPE, SIG_IGN); }

    void SetUp() override { start(); }

    void start(const kavorrpc::session_start_limits_t& limits = kavorrpc::session_start_limits_t(),
               size_t queue_capacity = std::numeric_limits<size_t>::max()) {
        port_ = static_cast<uint16_t>(test_support::closed_port());
        const auto queue = boost::make_shared<kavorrpc::server::listener::accept_queue_t>(queue_capacity);
        const auto listener = boost::make_shared<kavorrpc::server::listener::CKRpcExclusivePortListener>(
            port_, port_, kavorrpc::server::listener::SListenerOptions{true, false, false, true}, nullptr,
            queue);
        ASSERT_TRUE(listener->WaitStarted());
        server_ = boost::make_shared<kavorrpc::CKRpcServer>(
            kavorrpc::CKRpcServer::listeners_t{listener}, queue,
            kavorrpc::server::CreateConnectionForwarderMap(), boost::make_shared<echo_factory_t>(),
            boost::make_shared<boost::asio::io_context>(), boost::make_shared<io::CNetworkTrottlingCtx>(),
            boost::make_shared<io::CNetworkReconnectGlobalState>(), limits);
    }

    // Connects `fd`, a TCP socket made earlier, to the server.
    void connect(int fd) const {
        const sockaddr_storage address = test_support::loopback_address("127.0.0.1", port_);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address),
                      test_support::address_length(address)) != 0) {
            test_support::throw_errno("connect");
        }
    }

    std::unique_ptr<test_support::peer_conn_t> connect() {
        auto peer =
            std::make_unique<test_support::peer_conn_t>(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        connect(peer->fd());
        return peer;
    }

    uint16_t port_ = 0;
    boost::shared_ptr<kavorrpc::CKRpcServer> server_;
};

TEST_F(KRpcServerTest, AStreamSessionRunsOnTheRawSocketAndEndsQuietlyWhenTheServerStops) {
    test_support::log_capture_t capture;
    auto peer = connect();
    peer->write(test_support::guid_bytes(kavorrpc::AuxSessionType2()));
    peer->write(bytes_t{'h', 'i', '\n'});
    const bytes_t answer = peer->read(9);
    EXPECT_EQ(std::string(answer.begin(), answer.end()), "echo: hi\n");
    // The session waits for the next line: the stop cancels that wait.
    server_.reset();
    EXPECT_TRUE(peer->at_end());
    const std::string log = capture.text();
    EXPECT_NE(log.find("Stopping client sessions."), std::string::npos) << log;
    EXPECT_NE(log.find("TCP connection is closed."), std::string::npos) << log;
    EXPECT_EQ(log.find("Kavor RPC client processor thread is broken"), std::string::npos) << log;
}

TEST_F(KRpcServerTest, ALocalSessionMovesToTheLocalConnectionNamedByItsId) {
    test_support::log_capture_t capture;
    const guid::guid_t id = guid::guid_t::Create();
    auto peer = connect();
    peer->write(test_support::concat({test_support::guid_bytes(kavorrpc::AuxSessionType3()),
                                      test_support::guid_bytes(id), test_support::u32_bytes(0)}));
    EXPECT_EQ(peer->read(4), (bytes_t{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(peer->at_end());  // the TCP connection ends; the session goes on locally
    const auto local = posix::OpenLocalConnectionAsClient(posix::MakeLocalSocketPath(id.ToAString()), 10000);
    io::binary_stream_tt stream(local);
    io::write_exact(stream, "x", 1);
    std::string answer(id.ToAString().size() + 2, '\0');
    io::read_exact(stream, &answer[0], answer.size());
    EXPECT_EQ(answer, id.ToAString() + ":x");
    EXPECT_NE(
        capture.text().find("Processing local connection: [" + kavorrpc::AuxSessionType3().ToAString() + "]"),
        std::string::npos);
    EXPECT_NE(capture.text().find("Creating pipe connection: [" + id.ToAString() + "]"), std::string::npos);
}

TEST_F(KRpcServerTest, StoppingTheServerEndsALocalSessionsWaitForItsPeer) {
    test_support::log_capture_t capture;
    const guid::guid_t id = guid::guid_t::Create();
    auto peer = connect();
    peer->write(test_support::concat({test_support::guid_bytes(kavorrpc::AuxSessionType3()),
                                      test_support::guid_bytes(id), test_support::u32_bytes(0)}));
    EXPECT_EQ(peer->read(4), (bytes_t{0xFF, 0xFF, 0xFF, 0xFF}));
    ASSERT_TRUE(capture.wait_for("Creating pipe connection: [" + id.ToAString() + "]"));
    server_.reset();  // nobody comes to the local connection: the stop ends the wait
    const std::string log = capture.text();
    EXPECT_NE(log.find("TCP connection is closed."), std::string::npos) << log;
    EXPECT_EQ(log.find("Kavor RPC client processor thread is broken"), std::string::npos) << log;
}

// A peer that goes away in the middle of what it sends: before the session type is complete
// the connection just ends; once a forward request has begun, the cut-short target id is the
// request's failure, and no acknowledgement goes out.
TEST_F(KRpcServerTest, APeerThatClosesMidRequestEndsQuietlyOnlyBeforeTheSessionType) {
    const bytes_t forward = test_support::guid_bytes(kavorrpc::ForwardSessionType());
    const bytes_t id = test_support::guid_bytes(guid::guid_t::Create());
    const struct {
        const char* name;
        bytes_t sent;
        bool broken;
    } cases[] = {
        {"half a session type", bytes_t(forward.begin(), forward.begin() + 8), false},
        {"a forward request with half a target id",
         test_support::concat({forward, bytes_t(id.begin(), id.begin() + 8)}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::log_capture_t capture;
        auto peer = connect();
        peer->write(c.sent);
        ASSERT_EQ(::shutdown(peer->fd(), SHUT_WR), 0);
        EXPECT_TRUE(peer->at_end());  // nothing sent back, the connection closed
        if (c.broken) {
            ASSERT_TRUE(capture.wait_for("Kavor RPC client processor thread is broken"));
            const std::string log = capture.text();
            EXPECT_NE(log.find("TCP stream was closed\n"), std::string::npos) << log;
            EXPECT_NE(log.find("--tr:Failed to forward connection. Target ID: "
                               "{00000000-0000-0000-0000-000000000000}"),
                      std::string::npos)
                << log;
            EXPECT_NE(log.find("Received request to forward connection (remote peer 'remote: "),
                      std::string::npos)
                << log;
            EXPECT_NE(log.find(".). Failed."), std::string::npos) << log;
            EXPECT_EQ(log.find("TCP connection is closed."), std::string::npos) << log;
        } else {
            ASSERT_TRUE(capture.wait_for("TCP connection is closed."));
            EXPECT_EQ(capture.text().find("Kavor RPC client processor thread is broken"), std::string::npos)
                << capture.text();
        }
    }
}

// A session that runs is never timed out by the bound on starting: a stream session runs past it,
// while a connection that never sent its session type, opened after it, is closed at its bound.
TEST_F(KRpcServerTest, ARunningSessionOutlivesTheBoundOnStarting) {
    server_.reset();
    start(kavorrpc::session_start_limits_t{1000, 256});
    test_support::log_capture_t capture;
    auto running = connect();
    running->write(test_support::guid_bytes(kavorrpc::AuxSessionType2()));
    running->write(bytes_t{'a', '\n'});
    EXPECT_EQ(running->read(8), (bytes_t{'e', 'c', 'h', 'o', ':', ' ', 'a', '\n'}));
    auto silent = connect();
    EXPECT_TRUE(silent->at_end());
    EXPECT_TRUE(
        capture.wait_for("did not start a session within 1000 ms and is closed (step: session type)."));
    running->write(bytes_t{'b', '\n'});
    EXPECT_EQ(running->read(8), (bytes_t{'e', 'c', 'h', 'o', ':', ' ', 'b', '\n'}));
}

// The undefined-behaviour sanitizer checks the dynamic type of an object with a pipe of its own
// the first time it meets the type, and takes a pipe that cannot be made for a bad object (and
// ends the process): the failures that the rows below meet while descriptors have run out are
// met here first, with descriptors to spare.
void meet_failures_with_descriptors_to_spare() {
    const auto meet = [](const std::function<void()>& fail) {
        try {
            fail();
        } catch (const std::exception& e) {
            io::net::net_section().verbose("%1", e.what());
        }
    };
    meet([] { throw posix::errno_exc_t("Failed to create pipe.", EMFILE); });
    meet([] {
        try {
            throw posix::errno_exc_t("Failed to create pipe.", EMFILE);
        } catch (const std::exception& e) {
            exc::rethrow_with_trace("Failed to create pipe.", e);
        }
    });
}

// The soft descriptor limit under which exactly `free` more descriptors can be opened: new
// descriptors take the lowest unused numbers below the limit.
rlim_t limit_leaving(int free) {
    int fd = 0;
    for (int unused = 0;; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF && ++unused == free) {
            break;
        }
    }
    return static_cast<rlim_t>(fd + 1);
}

// Sends the echo session's type and a line on the connected `fd`; true when the session echoed
// it, false when the server closed the connection instead (nothing else within 10 s: a failure).
bool echoed(int fd) {
    const bytes_t hello = test_support::concat(
        {test_support::guid_bytes(kavorrpc::AuxSessionType2()), bytes_t{'h', 'i', '\n'}});
    if (::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size())) {
        return false;  // refused already
    }
    std::string answer;
    while (answer.size() < 9) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, test_support::peer_conn_t::kReadTimeoutMs) <= 0) {
            throw std::runtime_error("the server neither answered nor closed the connection");
        }
        char buffer[16];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got == 0 || (got < 0 && errno == ECONNRESET)) {
            return false;
        }
        if (got < 0) {
            test_support::throw_errno("recv");
        }
        answer.append(buffer, static_cast<size_t>(got));
    }
    if (answer != "echo: hi\n") {
        throw std::runtime_error("unexpected answer: " + answer);
    }
    return true;
}

// The process of a server that keeps no descriptor reserve has only a few descriptors left when a
// connection comes (the soft limit lowered in a child process): whichever step of taking it on fails (the
// accept, the sockets' cancellation pipes, the processor's thread), the connection is closed and nothing is
// lost; with the limit back, the server serves again, and once it is stopped the process holds what it held
// before it started.
TEST_F(KRpcServerTest, RunningOutOfDescriptorsCostsTheConnectionNotADescriptorNorTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto child = [this] {
        test_support::log_capture_t capture;
        // The undefined-behaviour sanitizer checks the dynamic type of an object the first time a
        // path meets it with a pipe of its own, and takes a failed pipe for a bad object: the rows
        // whose failure leaves two descriptors free come first, so that the others meet only
        // types already checked.
        const int frees[] = {2, 4, 6, 1, 3, 5, 7};
        std::vector<int> clients;
        for (size_t i = 0; i < std::size(frees) + 1; ++i) {
            clients.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        }
        meet_failures_with_descriptors_to_spare();
        // A session ends on its processor's thread, which may be while a row has the limit
        // lowered: the sanitizer meets its destructor here first.
        boost::make_shared<echo_factory_t::stream_session_t>(nullptr).reset();
        server_.reset();
        const size_t before = test_support::open_descriptors().size();
        kavorrpc::session_start_limits_t no_reserve;
        no_reserve.descriptor_reserve = 0;
        start(no_reserve);
        // Each row begins once the server has let the connections before it go (their descriptors
        // close on their processors' threads and at the server thread's prune), so that it leaves
        // the row's count free.
        const size_t idle = test_support::open_descriptors().size();
        const auto settle = [idle] {
            for (int i = 0; i < 500 && test_support::open_descriptors().size() > idle; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        };
        {
            auto first = connect();  // the server's first connection, with descriptors to spare
            if (!echoed(first->fd())) {
                std::fprintf(stderr, "not served\n");
                std::exit(1);
            }
        }
        rlimit original{};
        ::getrlimit(RLIMIT_NOFILE, &original);
        int closed = 0;
        for (size_t i = 0; i < std::size(frees); ++i) {
            settle();
            rlimit lowered = original;
            lowered.rlim_cur = limit_leaving(frees[i]);
            ::setrlimit(RLIMIT_NOFILE, &lowered);
            connect(clients[i]);
            const bool served = echoed(clients[i]);
            ::setrlimit(RLIMIT_NOFILE, &original);
            std::fprintf(stderr, "%d free: %s\n", frees[i], served ? "served" : "closed");
            closed += served ? 0 : 1;
            ::shutdown(clients[i], SHUT_RDWR);
        }
        connect(clients.back());
        if (!echoed(clients.back())) {
            std::fprintf(stderr, "not served with descriptors free again\n");
            std::exit(1);
        }
        ::shutdown(clients.back(), SHUT_RDWR);
        server_.reset();
        const size_t after = test_support::open_descriptors().size();
        const std::string log = capture.text();
        std::fprintf(stderr, "descriptors before %zu, after %zu\n", before, after);
        // The thread that meets the limit first says so: the listener's accept, the server
        // thread's taking on, or the processor's thread, whichever opened a descriptor first.
        const bool step_failed = log.find("Failed to accept incoming connection.") != std::string::npos ||
                                 log.find("Failed to process incoming connection.") != std::string::npos ||
                                 log.find("Kavor RPC client processor thread is broken") != std::string::npos;
        if (closed == 0 || after != before || log.find("Too many open files") == std::string::npos ||
            !step_failed) {
            std::fprintf(stderr, "%s\n", log.c_str());
            std::exit(1);
        }
        std::exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// The descriptors the process can still open under `limit` (read from /proc, opening none).
int descriptors_free_under(rlim_t limit) {
    return static_cast<int>(limit) - static_cast<int>(test_support::open_descriptors().size());
}

// A server that keeps a reserve of descriptors, in a process whose soft limit leaves it little
// more than the reserve (lowered in a child process), meets idle connections as fast as they come:
// it takes them on only down to the reserve and closes those that wait beyond it, and when the
// limit comes down into the reserve it sheds the quietest unstarted connections until the reserve
// is free again, each with a line that says why; it never meets "Too many open files", what has
// started (an echo session opened before) goes on, and once the idle connections have gone a new
// client is served. Before, the server took connections on until the process had no descriptor
// left.
TEST_F(KRpcServerTest, AtItsDescriptorReserveTheServerTakesNoMoreConnectionsOnAndKeepsTheReserveFree) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto child = [this] {
        constexpr int kReserve = 100;
        meet_failures_with_descriptors_to_spare();
        server_.reset();
        // Accepted sockets wait for the server thread at three descriptors each, as many as the
        // queue holds: the reserve leaves room for them.
        start(kavorrpc::session_start_limits_t{600000, 256, 256, kReserve}, 8);
        test_support::log_capture_t capture;
        auto running = connect();
        if (!echoed(running->fd())) {
            std::fprintf(stderr, "not served\n");
            std::exit(1);
        }
        // The peers' own ends are made first: only the server's descriptors come and go then.
        const auto sockets = [](int count) {
            std::vector<int> made;
            for (int i = 0; i < count; ++i) {
                made.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            }
            return made;
        };
        const std::vector<int> flood = sockets(360);
        const std::vector<int> taken = sockets(20);
        const std::vector<int> next = sockets(20);
        const auto close_all = [](const std::vector<int>& fds) {
            for (const int fd : fds) {
                ::close(fd);
            }
        };
        // The reserve as the server keeps it under `limit`, and how many the process can open once
        // the connections cut for it have ended (at most 5 s).
        const auto reserve_under = [kReserve](rlim_t limit) {
            return std::min<int>(kReserve, static_cast<int>(limit / 4));
        };
        const auto settled_free = [&](rlim_t limit) {
            int free = 0;
            for (int i = 0; i < 50 && (free = descriptors_free_under(limit)) < reserve_under(limit) - 8;
                 ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            return free;
        };
        rlimit original{};
        ::getrlimit(RLIMIT_NOFILE, &original);
        rlimit lowered = original;

        // Idle connections, more than the room above the reserve holds even if none were taken on.
        lowered.rlim_cur = test_support::open_descriptors().size() + 400;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (const int fd : flood) {
            connect(fd);
        }
        const bool closed_waiting =
            capture.wait_for("met the descriptor reserve (" + std::to_string(kReserve) +
                             " below the limit of " + std::to_string(lowered.rlim_cur) + ")");
        const int free_flood = settled_free(lowered.rlim_cur);

        // They go; twenty idle ones are taken on, and the limit comes down into the reserve.
        close_all(flood);
        for (int i = 0; i < 50 && descriptors_free_under(lowered.rlim_cur) < 500; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const int before_taken = descriptors_free_under(lowered.rlim_cur);
        for (const int fd : taken) {
            connect(fd);
        }
        // Each is taken on at five descriptors (its socket, two pipes of its own and two of its
        // thread's).
        for (int i = 0; i < 50 && descriptors_free_under(lowered.rlim_cur) > before_taken - 5 * 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        rlimit lower = lowered;
        lower.rlim_cur = test_support::open_descriptors().size() + static_cast<size_t>(kReserve / 2);
        ::setrlimit(RLIMIT_NOFILE, &lower);
        const bool shed_one =
            capture.wait_for("is closed: the process's descriptors are within " +
                             std::to_string(reserve_under(lower.rlim_cur)) + " of its limit of " +
                             std::to_string(lower.rlim_cur) + " (step: session type).");
        const int free_lower = settled_free(lower.rlim_cur);
        running->write(bytes_t{'b', '\n'});
        const bool still_running = running->read(8) == bytes_t{'e', 'c', 'h', 'o', ':', ' ', 'b', '\n'};

        // The idle ones go and the limit goes back up; their processors end and are pruned, and a
        // new client is served.
        close_all(taken);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        bool served_again = false;
        for (size_t i = 0; i < next.size() && !served_again; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            connect(next[i]);
            served_again = echoed(next[i]);
        }
        ::setrlimit(RLIMIT_NOFILE, &original);
        server_.reset();
        close_all(next);
        const std::string log = capture.text();
        std::fprintf(stderr, "closed %d, free %d, shed %d, free %d (of %d), running %d, served %d\n",
                     closed_waiting, free_flood, shed_one, free_lower, reserve_under(lower.rlim_cur),
                     still_running, served_again);
        if (!closed_waiting || free_flood < reserve_under(lowered.rlim_cur) - 8 || !shed_one ||
            free_lower < reserve_under(lower.rlim_cur) - 8 || !still_running || !served_again ||
            log.find("Too many open files") != std::string::npos) {
            std::fprintf(stderr, "%s\n", log.c_str());
            std::exit(1);
        }
        std::exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
