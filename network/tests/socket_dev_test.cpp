// The TCP socket device on real loopback connections: whole-buffer transfers, the failure texts
// and trace events, the local close from another thread, and the endpoint texts.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/logging/perf/perf_log.h"
#include "CommonLib/logging/perf/perf_log_reader.h"
#include "network/socket_dev.h"
#include "network/tests/net_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using io::socket_dev_t;
using test_support::tcp_listener_t;
using test_support::what_of;

// The syscalls a blocked read of the device sits in: the wait and the receive.
const std::initializer_list<long> kPoll = {SYS_poll, SYS_ppoll};
const std::initializer_list<long> kReceive = {SYS_recvfrom, SYS_recvmsg};

std::vector<int> events_of(const exc::exc_base_t& e) {
    std::vector<int> ids;
    for (const auto& event : e.trace_info().events()) {
        ids.push_back(event.id);
    }
    return ids;
}

// A device over the server end of a loopback connection on `address`, and the client end.
class SocketDevTest : public testing::Test {
protected:
    void open(const std::string& address = "127.0.0.1") {
        listener_ = std::make_unique<tcp_listener_t>(address);
        client_ = listener_->connect();
        device_ = boost::make_shared<socket_dev_t>(listener_->accept(), context_);
    }
    void TearDown() override {
        if (client_ >= 0) {
            ::close(client_);
        }
    }
    void close_client() {
        ::close(client_);
        client_ = -1;
    }

    boost::shared_ptr<boost::asio::io_context> context_ = boost::make_shared<boost::asio::io_context>();
    std::unique_ptr<tcp_listener_t> listener_;
    int client_ = -1;
    boost::shared_ptr<socket_dev_t> device_;
};

TEST_F(SocketDevTest, ReadsTheWholeBufferFromSeveralSegments) {
    open();
    std::promise<pid_t> reader_tid;
    auto read = std::async(std::launch::async, [&] {
        reader_tid.set_value(test_support::current_tid());
        std::string buffer(10, '\0');
        const uint64_t count = device_->read(&buffer[0], buffer.size());
        return std::make_pair(count, buffer);
    });
    const pid_t tid = reader_tid.get_future().get();
    ASSERT_EQ(::write(client_, "0123", 4), 4);
    // The first segment is taken; the read waits in the receive for the rest.
    ASSERT_TRUE(test_support::wait_until_in_syscall(tid, kReceive));
    ASSERT_EQ(::write(client_, "456789", 6), 6);
    const auto result = read.get();
    EXPECT_EQ(result.first, 10u);
    EXPECT_EQ(result.second, "0123456789");

    EXPECT_EQ(device_->write("hello", 5), 5u);
    char echo[5];
    EXPECT_EQ(::read(client_, echo, 5), 5);
    uint64_t written = 0;
    uint64_t read_bytes = 0;
    device_->GetTransferredBytes(written, read_bytes);
    EXPECT_EQ(written, 5u);
    EXPECT_EQ(read_bytes, 10u);
}

TEST_F(SocketDevTest, APeerCloseIsConnectionClosedByClient) {
    open();
    close_client();
    char buffer[4];
    try {
        device_->read(buffer, sizeof(buffer));
        FAIL() << "no exception";
    } catch (const exc::exc_base_t& e) {
        EXPECT_STREQ(e.what(), "End of file\n--tr:Connection closed by client.");
        EXPECT_EQ(events_of(e), (std::vector<int>{1, 6, 5}));
    }
    // The error-code form reports it instead.
    boost::system::error_code error;
    EXPECT_EQ(device_->read(buffer, sizeof(buffer), error, false), socket_dev_t::kClosed);
    EXPECT_EQ(error, boost::asio::error::eof);
}

TEST_F(SocketDevTest, AfterCloseAReadGivesTheMarkerAndAWriteEbadf) {
    open();
    {
        test_support::log_capture_t capture;
        device_->close();
        device_->close();
        EXPECT_EQ(capture.bodies(), "         | Closing socket device.\n         | Closing socket device.\n");
    }
    char buffer[4];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(device_->read(buffer, sizeof(buffer)), socket_dev_t::kClosed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    try {
        device_->write("hello", 5);
        FAIL() << "no exception";
    } catch (const exc::exc_base_t& e) {
        EXPECT_EQ(std::string(e.what()), std::string(std::strerror(EBADF)) +
                                             "\n--tr:Cannot write data to the socket. Data size: [5].");
        EXPECT_EQ(events_of(e), (std::vector<int>{1, 6}));
    }
    uint64_t written = 1;
    uint64_t read_bytes = 1;
    device_->GetTransferredBytes(written, read_bytes);
    EXPECT_EQ(written + read_bytes, 0u);
}

TEST_F(SocketDevTest, CloseOnAnotherThreadEndsAReadBlockedOnASilentPeerAtOnce) {
    open();
    std::promise<pid_t> reader_tid;
    auto read = std::async(std::launch::async, [&] {
        reader_tid.set_value(test_support::current_tid());
        char buffer[4];
        return what_of([&] { device_->read(buffer, sizeof(buffer)); });
    });
    ASSERT_TRUE(test_support::wait_until_in_syscall(reader_tid.get_future().get(), kPoll));
    device_->close();
    // The shutdown woke the wait: end of file. Had the close only closed the descriptor, the read
    // would have slept out its poll step and come back with the closed marker.
    EXPECT_EQ(read.get(), "End of file\n--tr:Connection closed by client.");
}

// In a child process of its own: the performance log records the events of the close and of the
// read it ends, in the order they happened. None of the descriptor's close may come before the
// read's exception, which it writes before it leaves its operation.
std::string close_waits_for_the_blocked_read() {
    test_support::temp_folder_t folder("kavor socket perf");
    const std::string path = folder.path() + "/socket.perf";
    perf::CPerfLog& log = perf::CPerfLog::Instance();
    log.GetFilter().EnableGroup(io::net::PERFSOCK_PREREAD);
    log.Open(path, 1 << 16);

    tcp_listener_t listener;
    const int client = listener.connect();
    auto context = boost::make_shared<boost::asio::io_context>();
    auto device = boost::make_shared<socket_dev_t>(listener.accept(), context);
    std::promise<pid_t> reader_tid;
    auto read = std::async(std::launch::async, [&] {
        reader_tid.set_value(test_support::current_tid());
        char buffer[4];
        return what_of([&] { device->read(buffer, sizeof(buffer)); });
    });
    if (!test_support::wait_until_in_syscall(reader_tid.get_future().get(), kPoll)) {
        return std::string("the read never blocked");
    }
    device->close();
    read.get();
    ::close(client);
    log.Close();

    std::vector<uint32_t> ids;
    for (perf::CPerfLogReader reader(path); reader.GetCurrentData(); reader.ReadNext()) {
        ids.push_back(reader.GetCurrentEvent()->GetEventId());
    }
    const std::vector<uint32_t> expected = {
        io::net::PERFSOCK_PREREAD,           io::net::PERFSOCK_PRESHUTDOWN,
        io::net::PERFSOCK_ONSOCKETEXCEPTION, io::net::PERFSOCK_PRESOCKETCLOSE,
        io::net::PERFSOCK_AFTERSOCKETCLOSE,
    };
    std::vector<uint32_t> seen;
    for (const uint32_t id : ids) {
        if (std::find(expected.begin(), expected.end(), id) != expected.end()) {
            seen.push_back(id);
        }
    }
    if (seen != expected) {
        std::string text = "events:";
        for (const uint32_t id : ids) {
            text += " " + std::to_string(id);
        }
        return text;
    }
    return std::string();
}

TEST(SocketDevChild, ClosesTheDescriptorOnlyAfterABlockedReadHasLeftIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(test_support::exit_with(close_waits_for_the_blocked_read), testing::ExitedWithCode(0), "");
}

TEST_F(SocketDevTest, WithoutItsSocketEveryOperationRaises) {
    open();
    device_->ReleaseSocket();
    char buffer[4];
    EXPECT_EQ(
        what_of([&] { device_->read(buffer, 4); }),
        "Socket has already been closed.\n--tr:Cannot read data from the socket. Requested data size: [4].");
    EXPECT_EQ(what_of([&] { device_->write(buffer, 4); }),
              "Socket has already been closed.\n--tr:Cannot write data to the socket. Data size: [4].");
    EXPECT_EQ(what_of([&] { device_->GetSocket(); }),
              "Cannot retrieve a reference to internal socket: socket has already been closed");
    test_support::log_capture_t capture;
    device_->close();
    EXPECT_EQ(capture.bodies(), "         | Closing socket device.\n");
}

TEST_F(SocketDevTest, EndpointTextsAndTheSocketFamilyFollowTheConnection) {
    for (const std::string address : {"127.0.0.1", "::1"}) {
        open(address);
        const bool v6 = address == "::1";
        const std::string host = v6 ? "[::1]" : "127.0.0.1";
        EXPECT_EQ(device_->GetLocalEndpoint(), host + ":" + std::to_string(listener_->port()));
        EXPECT_EQ(device_->GetRemoteEndpoint().rfind(host + ":", 0), 0u) << device_->GetRemoteEndpoint();
        EXPECT_EQ(device_->GetSocket()->local_endpoint().protocol() == boost::asio::ip::tcp::v6(), v6);
        close_client();
    }
    device_->close();
    EXPECT_EQ(what_of([&] { device_->GetRemoteEndpoint(); }),
              "remote_endpoint: " + std::string(std::strerror(EBADF)));
}

TEST_F(SocketDevTest, NoDelayIsSetOrLoggedOrRaised) {
    open();
    const socket_dev_t::socket_ptr_t socket = device_->GetSocket();
    auto no_delay = [&] {
        int value = -1;
        socklen_t length = sizeof(value);
        ::getsockopt(socket->native_handle(), IPPROTO_TCP, TCP_NODELAY, &value, &length);
        return value;
    };
    socket_dev_t::SetNoDelay(socket, false);
    EXPECT_EQ(no_delay(), 1);
    socket_dev_t::SetNoDelayStrict(socket, true);
    EXPECT_EQ(no_delay(), 0);

    device_->close();
    const std::string ebadf = std::strerror(EBADF);
    test_support::log_capture_t capture;
    socket_dev_t::SetNoDelay(socket, false);
    EXPECT_EQ(capture.bodies(),
              "         | WARN|" + ebadf + "\n         | >>  |setsockopt failed to set TCP_NODELAY.\n");
    EXPECT_EQ(what_of([&] { socket_dev_t::SetNoDelayStrict(socket, false); }),
              ebadf + "\nsetsockopt failed to set TCP_NODELAY.");
}

TEST(SocketDevConnect, ConnectsByHostOrHostListAndNamesTheHostReached) {
    tcp_listener_t listener("127.0.0.1");
    auto context = boost::make_shared<boost::asio::io_context>();
    const auto one = socket_dev_t::Connect(context, "127.0.0.1", listener.port());
    const int server = listener.accept();
    ASSERT_EQ(::write(server, "ok", 2), 2);
    char buffer[2];
    EXPECT_EQ(one->read(buffer, 2), 2u);
    ::close(server);

    // 127.0.0.2 has nothing on the port; the list goes on to 127.0.0.1.
    std::string reached;
    const auto listed = socket_dev_t::Connect(context, {"127.0.0.2", "127.0.0.1"}, listener.port(), reached);
    EXPECT_EQ(reached, "127.0.0.1");
    EXPECT_EQ(listed->GetRemoteEndpoint(), "127.0.0.1:" + std::to_string(listener.port()));
}

}  // namespace
