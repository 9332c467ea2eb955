// Both ends of the handshake run over a real socket pair; where one end must misbehave, the test
// plays it with raw bytes.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "CommonLib/streams/compatibility_check.h"
#include "CommonLib/streams/io_dev.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using bytes_t = std::vector<unsigned char>;

// A device over one end of the pair: one read or write call per request, as a socket device.
class socket_dev_t : public io::io_dev_t {
public:
    explicit socket_dev_t(int fd) : fd_(fd) {}
    ~socket_dev_t() override { ::close(fd_); }
    uint64_t read(void* buffer, uint64_t size) override {
        const ssize_t got = ::read(fd_, buffer, size);
        return got < 0 ? 0 : static_cast<uint64_t>(got);
    }
    uint64_t write(const void* buffer, uint64_t size) override {
        const ssize_t put = ::send(fd_, buffer, size, MSG_NOSIGNAL);
        return put < 0 ? 0 : static_cast<uint64_t>(put);
    }
    // The raw peer's side.
    void send_bytes(const bytes_t& bytes) { ASSERT_EQ(write(bytes.data(), bytes.size()), bytes.size()); }
    bytes_t receive(size_t count) {
        bytes_t bytes(count);
        size_t done = 0;
        while (done < count) {
            const uint64_t got = read(bytes.data() + done, count - done);
            if (got == 0) {
                break;
            }
            done += got;
        }
        bytes.resize(done);
        return bytes;
    }
    void shut() { ::shutdown(fd_, SHUT_RDWR); }

private:
    int fd_;
};

class CompatibilityCheck : public ::testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        server_ = boost::make_shared<socket_dev_t>(fds[0]);
        client_ = boost::make_shared<socket_dev_t>(fds[1]);
    }
    bool logged(const std::string& line) const {
        return capture_.bodies().find(line + "\n") != std::string::npos;
    }

    const bytes_t own_hello_ = {0xAF, 0x5A, 0, 0, 0x1F, 0, 0, 0};
    const bytes_t accepted_ = {1, 0, 0, 0};
    boost::shared_ptr<socket_dev_t> server_;
    boost::shared_ptr<socket_dev_t> client_;
    test_support::log_capture_t capture_;
};

TEST_F(CompatibilityCheck, CurrentPeersShareTheirCommonFeatures) {
    auto server = std::async(std::launch::async, [&] { return CheckCompatibilityAsServer(server_); });
    EXPECT_EQ(CheckCompatibilityAsClient(client_), 0x1Fu);
    EXPECT_EQ(server.get(), 0x1Fu);
    EXPECT_TRUE(
        logged("         | Client is supported in current mode. Server features: [0x0000001f], client "
               "features: [0x0000001f], shared features: [0x0000001f]"))
        << capture_.bodies();
    EXPECT_TRUE(logged("         | Server features: [31], client features: [31], shared features: [31]"))
        << capture_.bodies();
}

TEST_F(CompatibilityCheck, TheServerAndsTheClientsMask) {
    const struct {
        uint32_t client_mask;
        uint32_t shared;
    } cases[] = {{0x1F, 0x1F}, {0x05, 0x05}, {0xFFFFFFE0, 0}, {0xFFFFFFFF, 0x1F}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.client_mask);
        SetUp();
        auto server = std::async(std::launch::async, [&] { return CheckCompatibilityAsServer(server_); });
        const uint32_t m = row.client_mask;
        client_->send_bytes({0xAF, 0x5A, 0xFF, 0xFF, static_cast<unsigned char>(m),
                             static_cast<unsigned char>(m >> 8), static_cast<unsigned char>(m >> 16),
                             static_cast<unsigned char>(m >> 24)});
        EXPECT_EQ(client_->receive(12), (bytes_t{0xAF, 0x5A, 0, 0, 0x1F, 0, 0, 0, 1, 0, 0, 0}));
        EXPECT_EQ(server.get(), row.shared);
    }
}

TEST_F(CompatibilityCheck, AnOlderClientIsServedInLegacyMode) {
    auto server = std::async(std::launch::async, [&] { return CheckCompatibilityAsServer(server_); });
    client_->send_bytes({0x02, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00});
    EXPECT_EQ(client_->receive(8), own_hello_);
    EXPECT_EQ(client_->receive(4), accepted_);
    EXPECT_EQ(server.get(), 0u);
    EXPECT_TRUE(logged("         | ERR |Client [2.5.0.1] is supported in legacy mode")) << capture_.bodies();
}

TEST_F(CompatibilityCheck, AClientTakesARejectionAnswersItAndGoesOnWithoutFeatures) {
    auto client = std::async(std::launch::async, [&] { return CheckCompatibilityAsClient(client_); });
    EXPECT_EQ(server_->receive(8), own_hello_);
    server_->send_bytes({0xAF, 0x5A, 0, 0, 0x03, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(server_->receive(4), accepted_);
    EXPECT_EQ(client.get(), 0u);
    EXPECT_TRUE(
        logged("         | WARN|Server unexpectedly rejected support of current protocol version. Continuing "
               "anyway..."))
        << capture_.bodies();
}

TEST_F(CompatibilityCheck, AClientOfAnOlderServerSharesNothing) {
    auto client = std::async(std::launch::async, [&] { return CheckCompatibilityAsClient(client_); });
    EXPECT_EQ(server_->receive(8), own_hello_);
    server_->send_bytes({0x07, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 1, 0, 0, 0});
    EXPECT_EQ(client.get(), 0u);
    EXPECT_TRUE(logged("         | ERR |Legacy server version: [7.1.0.0]")) << capture_.bodies();
}

TEST_F(CompatibilityCheck, APeerThatStopsShortFailsTheCheck) {
    const std::string failed = "\n--tr:Compatibility check failed.";
    {
        auto client = std::async(std::launch::async, [&] {
            return test_support::what_of([&] { CheckCompatibilityAsClient(client_); });
        });
        EXPECT_EQ(server_->receive(8), own_hello_);
        server_->send_bytes(own_hello_);
        server_->shut();
        EXPECT_EQ(
            client.get(),
            "Failed to retrieve value from the binary stream: received less bytes (0) than expected (4)." +
                failed);
    }
    SetUp();
    {
        auto server = std::async(std::launch::async, [&] {
            return test_support::what_of([&] { CheckCompatibilityAsServer(server_); });
        });
        client_->send_bytes({0xAF, 0x5A, 0});
        client_->shut();
        EXPECT_EQ(
            server.get(),
            "Failed to retrieve value from the binary stream: received less bytes (3) than expected (8)." +
                failed);
    }
}

}  // namespace
