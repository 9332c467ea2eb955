// The raw-socket data stream over a loopback connection: sends in pieces of 512000 bytes, each
// through the socket's crypter by itself; lines; the timed transfers' deadline and warnings; a
// cancel of the connection's thread ending a blocked receive.
#include <sys/socket.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include "CommonLib/errors/close_tcp_connection.h"
#include "CommonLib/errors/runtime_exc.h"
#include "network/socket_ip.h"
#include "network/tests/ip_socket_pair.h"
#include "network/traffic_crypter.h"
#include "rpc/data_stream.h"
#include "rpc/tcp_thread.h"
#include "tests/support/blocked_thread.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using kavorrpc::CDataStream;
using kavorrpc::CTcpThread;

// A crypter that leaves the bytes as they are and notes the size of every buffer it is given to
// encrypt; its transfers are the socket's raw ones.
class recording_crypter_t : public io::ITrafficCrypter {
public:
    explicit recording_crypter_t(api::CSocketIP& socket) : raw_(socket) {}
    boost::shared_ptr<cnt::array_t<char>> Encrypt(const byte_t* buffer, size_t n) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            sizes_.push_back(n);
        }
        return boost::make_shared<cnt::array_t<char>>(reinterpret_cast<const char*>(buffer),
                                                      reinterpret_cast<const char*>(buffer) + n);
    }
    std::streamsize Read(byte_t* buffer, size_t n) override { return raw_.Read(buffer, n); }
    std::streamsize Write(const byte_t* buffer, size_t n) override { return raw_.Write(buffer, n); }
    bool NonBlockingRead(byte_t* buffer, size_t n, std::streamsize& count) override {
        return raw_.NonBlockingRead(buffer, n, count);
    }
    bool NonBlockingWrite(const byte_t* buffer, size_t n, std::streamsize& count) override {
        return raw_.NonBlockingWrite(buffer, n, count);
    }
    std::vector<size_t> sizes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return sizes_;
    }

private:
    test_support::raw_socket_dev_t raw_;
    mutable std::mutex mutex_;
    std::vector<size_t> sizes_;
};

std::vector<char> pattern(size_t size) {
    std::vector<char> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    }
    return bytes;
}

// The stream on the client end of a loopback connection, the server end a plain socket. The
// client's send buffer and the server's receive buffer are kept small, so that a peer that reads
// nothing soon stops a send.
class DataStreamTest : public ::testing::Test {
protected:
    DataStreamTest() : pair_(test_support::make_ip_socket_pair()), thread_("stream thread") {
        const int small = 65536;
        ::setsockopt(pair_.client->descriptor(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ::setsockopt(pair_.server->descriptor(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        thread_.SetSocket(pair_.client);
        peer_ = pair_.server;
        stream_ = kavorrpc::MakeDataStream(boost::shared_ptr<api::CSocketIP>(pair_.client), thread_);
    }

    std::vector<char> peer_read(size_t size) {
        std::vector<char> bytes(size);
        peer_->Recv(bytes.data(), size, 30);
        return bytes;
    }
    void peer_send(const std::string& text) { peer_->Send(text.data(), text.size(), 5); }

    test_support::ip_socket_pair_t pair_;
    CTcpThread thread_;
    boost::shared_ptr<api::CSocketIP> peer_;
    boost::shared_ptr<CDataStream> stream_;
};

TEST_F(DataStreamTest, SendGoesOutInPiecesOfAtMost512000BytesEachEncryptedByItself) {
    const auto crypter = boost::make_shared<recording_crypter_t>(*pair_.client);
    pair_.client->SetTrafficCrypter(crypter);
    const std::vector<char> data = pattern(1200000);
    auto received = std::async(std::launch::async, [&] { return peer_read(data.size()); });
    stream_->Send(data.data(), data.size());
    EXPECT_EQ(received.get(), data);
    EXPECT_EQ(crypter->sizes(), (std::vector<size_t>{512000, 512000, 176000}));

    // The timed send encrypts the whole buffer at once.
    received = std::async(std::launch::async, [&] { return peer_read(data.size()); });
    stream_->SoSendWithTimeout(data.data(), data.size(), 30000, false);
    EXPECT_EQ(received.get(), data);
    EXPECT_EQ(crypter->sizes(), (std::vector<size_t>{512000, 512000, 176000, 1200000}));

    stream_->Send(data.data(), 0);
    EXPECT_EQ(crypter->sizes().size(), 4u);
}

TEST_F(DataStreamTest, LinesEndAtTheLineFeedAndKeepACarriageReturn) {
    peer_send("abc\r\ndef\n");
    EXPECT_EQ(stream_->ReadLine(), "abc\r");
    EXPECT_EQ(stream_->ReadLine(), "def");

    stream_->SendLine("hello");
    stream_->SendLineWithTimeout("", 5000);
    const std::vector<char> sent = peer_read(7);
    EXPECT_EQ(std::string(sent.begin(), sent.end()), "hello\n\n");

    // Receive waits for the rest of a buffer that comes in parts.
    peer_send("12");
    auto whole = std::async(std::launch::async, [&] {
        std::string buffer(5, '\0');
        stream_->Receive(&buffer[0], buffer.size());
        return buffer;
    });
    peer_send("345");
    EXPECT_EQ(whole.get(), "12345");
}

TEST_F(DataStreamTest, WarnOnlySendWarnsWhileThePeerReadsNothingAndEndsOnceItReads) {
    const std::vector<char> data = pattern(4 * 1024 * 1024);
    test_support::log_capture_t capture;
    auto sending = std::async(std::launch::async, [&] {
        return test_support::what_of(
            [&] { stream_->SoSendWithTimeout(data.data(), data.size(), 100, true); });
    });
    ASSERT_TRUE(capture.wait_for("SoSendWithTimeout: Timeout warning.")) << capture.text();
    EXPECT_EQ(peer_read(data.size()), data);
    EXPECT_EQ(sending.get(), "<nothing thrown>");
}

TEST_F(DataStreamTest, TimedTransfersWithoutWarnOnlyFailAtTheDeadline) {
    const std::vector<char> data = pattern(4 * 1024 * 1024);
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>(
                  [&] { stream_->SoSendWithTimeout(data.data(), data.size(), 100, false); }),
              "SoSendWithTimeout timed out.");

    char buffer[4];
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>(
                  [&] { stream_->SoRecvWithTimeout(buffer, sizeof buffer, 100, false); }),
              "SoRecvWithTimeout timed out.");
}

TEST(DataStream, WarnOnlyReceiveWarnsAndGoesOnUntilTheBytesCome) {
    const auto pair = test_support::make_ip_socket_pair();
    CTcpThread thread("stream thread");
    thread.SetSocket(pair.client);
    const auto stream = kavorrpc::MakeDataStream(boost::shared_ptr<api::CSocketIP>(pair.client), thread);
    test_support::log_capture_t capture;
    auto receiving = std::async(std::launch::async, [&] {
        std::string buffer(3, '\0');
        stream->SoRecvWithTimeout(&buffer[0], buffer.size(), 100, true);
        return buffer;
    });
    ASSERT_TRUE(capture.wait_for("SoRecvWithTimeout: Timeout warning.")) << capture.text();
    pair.server->Send("xyz", 3, 5);
    EXPECT_EQ(receiving.get(), "xyz");
}

TEST_F(DataStreamTest, CancelOfTheThreadEndsABlockedReceive) {
    std::promise<pid_t> receiver_tid;
    auto receiving = std::async(std::launch::async, [&] {
        receiver_tid.set_value(test_support::current_tid());
        return test_support::what_of<exc::CCloseTCPConnection>([&] {
            char byte = 0;
            stream_->Receive(&byte, 1);
        });
    });
    ASSERT_TRUE(test_support::wait_until_in_poll(receiver_tid.get_future().get()));
    thread_.Cancel();
    EXPECT_EQ(receiving.get(), "TCP stream was closed");
}

TEST(DataStream, NeedsASocket) {
    CTcpThread thread("stream thread");
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { kavorrpc::MakeDataStream(nullptr, thread); }),
              "Socket is not initialized.");
}

}  // namespace
