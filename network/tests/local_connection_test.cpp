#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/text/guid.h"
#include "network/local_connection.h"
#include "network/pipe_io_cancellation_token.h"
#include "network/tests/unix_socket_pair.h"
#include "network/unix_socket_dev.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using test_support::socket_file_exists;
using test_support::unix_dev_link_t;
using test_support::what_of;

constexpr auto kLocalTestPatience = std::chrono::seconds(10);

// Passes everything on to the device it wraps and keeps what was written through it, so a test
// can see the id that one side sent.
class recording_dev_t : public io::io_dev_t {
public:
    explicit recording_dev_t(io::io_dev_t& inner) : inner_(inner) {}
    uint64_t read(void* buffer, uint64_t size) override { return inner_.read(buffer, size); }
    uint64_t write(const void* buffer, uint64_t size) override {
        const uint64_t put = inner_.write(buffer, size);
        written_.append(static_cast<const char*>(buffer), static_cast<size_t>(put));
        return put;
    }
    const std::string& written() const { return written_; }

private:
    io::io_dev_t& inner_;
    std::string written_;
};

// Whether a poll for input returns at once (the byte: POLLIN; the end of the pipe: POLLHUP).
bool poll_returns_at_once(int descriptor) {
    pollfd entry{descriptor, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1;
}

bool is_open_descriptor(int descriptor) {
    return ::fcntl(descriptor, F_GETFD) != -1;
}

}  // namespace

TEST(LocalConnection, SocketPathsAreFixedPatterns) {
    const guid::guid_t id("{A1B2C3D4-E5F6-A7B8-C9D0-E1F2A3B4C5D6}");
    EXPECT_EQ(posix::MakeLocalSocketPath(id.ToWString()), "/tmp/{a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6}");
    EXPECT_EQ(posix::MakeLocalSocketPath(std::string("x y")), "/tmp/x y");
    EXPECT_EQ(posix::MakeRunSocketPath("kavor", "a b.sock"), "/run/kavor/a b.sock");
}

TEST(LocalConnection, AcceptAndRequestMeetOnThePathOfTheIdAndCarryDataBothWays) {
    test_support::log_capture_t capture;
    unix_dev_link_t link("link");
    std::future<boost::shared_ptr<posix::CUnixSocketDev>> accepted =
        std::async(std::launch::async, [&] { return posix::AcceptLocalConnection(*link.first, 20000); });
    recording_dev_t recorder(*link.second);
    boost::shared_ptr<posix::CUnixSocketDev> client = posix::RequestLocalConnection(recorder, 20000);
    ASSERT_EQ(accepted.wait_for(kLocalTestPatience), std::future_status::ready);
    boost::shared_ptr<posix::CUnixSocketDev> server = accepted.get();

    ASSERT_EQ(recorder.written().size(), 16u);
    const guid::guid_t id = guid::guid_t::FromBytes(recorder.written().data(), 16);
    const std::string path = posix::MakeLocalSocketPath(id.ToWString());
    EXPECT_NE(capture.bodies().find("Waiting for a client to connect, socket file: [" + path + "]"),
              std::string::npos);
    EXPECT_NE(capture.bodies().find("Connected to [" + path + "]"), std::string::npos);
    EXPECT_TRUE(socket_file_exists(path));

    char buffer[4];
    EXPECT_EQ(client->write("ping", 4), 4u);
    ASSERT_EQ(server->read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    EXPECT_EQ(server->write("pong", 4), 4u);
    ASSERT_EQ(client->read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "pong");

    client.reset();
    EXPECT_EQ(server->read(buffer, 4), 0u);
    server.reset();
    EXPECT_FALSE(socket_file_exists(path));
}

TEST(LocalConnection, AnIdThatDoesNotCrossWholeFailsOnEitherSide) {
    {
        // 15 bytes, then the end of the stream.
        unix_dev_link_t link("short id");
        ASSERT_EQ(link.second->write("0123456789abcde", 15), 15u);
        link.second.reset();
        EXPECT_EQ(what_of([&] { posix::AcceptLocalConnection(*link.first, 1000); }),
                  "Failed to receive connection id");
    }
    {
        unix_dev_link_t link("gone peer");
        link.first.reset();
        EXPECT_EQ(what_of([&] { posix::RequestLocalConnection(*link.second, 1000); }),
                  "Failed to send connection id");
    }
}

TEST(CUnixSocketDev, ReadsAndWritesNothingOnceClosed) {
    unix_dev_link_t link("closed link");
    link.first->close();
    char buffer[1];
    EXPECT_EQ(link.first->read(buffer, 1), 0u);
    EXPECT_EQ(link.first->write("x", 1), 0u);
    EXPECT_EQ(what_of([&] { link.first->GetDescriptor(); }), "Connection has been closed");
    // The peer sees the end.
    EXPECT_EQ(link.second->ReadWithTimeout(buffer, 1, 5), 0u);
}

TEST(CPipeIOCancellationToken, TheFirstCancelWakesEveryPollForGoodAndLaterOnesWriteNothing) {
    auto token = boost::make_shared<posix::CPipeIOCancellationToken>();
    EXPECT_FALSE(token->IsCancelled());
    EXPECT_FALSE(poll_returns_at_once(token->GetReadDescriptor()));

    test_support::log_capture_t capture;
    token->Cancel();
    EXPECT_TRUE(token->IsCancelled());
    EXPECT_EQ(capture.bodies(),
              "         | Setting cancellation token\n"
              "         |   Writing to cancellation token pipe and closing it\n"
              "         | Setting cancellation token ok.\n");
    ASSERT_TRUE(poll_returns_at_once(token->GetReadDescriptor()));
    char byte = 0;
    ASSERT_EQ(::read(token->GetReadDescriptor(), &byte, 1), 1);
    EXPECT_EQ(byte, 1);

    token->Cancel();
    EXPECT_TRUE(token->IsCancelled());
    // The second call leaves its trace unfinished, which writes it as failed.
    EXPECT_EQ(capture.bodies().substr(capture.bodies().find("ok.\n") + 4),
              "         | Setting cancellation token\n"
              "         | Setting cancellation token Failed.\n");
    // Nothing new in the pipe, only its end: still readable for every poll.
    EXPECT_EQ(::read(token->GetReadDescriptor(), &byte, 1), 0);
    EXPECT_TRUE(poll_returns_at_once(token->GetReadDescriptor()));
    EXPECT_TRUE(poll_returns_at_once(token->GetReadDescriptor()));
}

TEST(CPipeIOCancellationToken, DestructionClosesOnlyTheEndsStillItsOwn) {
    int read_end = -1;
    int write_end = -1;
    {
        posix::CPipeIOCancellationToken token;
        read_end = token.GetReadDescriptor();
        write_end = token.GetWriteDescriptor();
    }
    EXPECT_FALSE(is_open_descriptor(read_end));
    EXPECT_FALSE(is_open_descriptor(write_end));

    // After Cancel the write end's number may already belong to another file of the process.
    int reused = -1;
    {
        posix::CPipeIOCancellationToken token;
        token.Cancel();
        reused = token.GetWriteDescriptor();
        const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(null_fd, 0);
        if (null_fd != reused) {
            ASSERT_EQ(::dup2(null_fd, reused), reused);
            ::close(null_fd);
        }
    }
    EXPECT_TRUE(is_open_descriptor(reused));
    ::close(reused);
}
