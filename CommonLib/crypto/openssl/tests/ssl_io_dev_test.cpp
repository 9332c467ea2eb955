// The TLS byte device between two contexts over a loopback connection: exact and partial reads,
// the peer's close notification, a dropped connection, both kinds of close, and both ends writing
// at once over a connection whose socket buffers are small.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <future>
#include <string>

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include "CommonLib/crypto/openssl/ssl_context.h"
#include "CommonLib/crypto/openssl/ssl_io_dev.h"
#include "CommonLib/crypto/openssl/tests/tls_test_support.h"
#include "tests/support/duplex_exchange.h"
#include "tests/support/log_capture.h"
#include "tests/support/tls_event_watch.h"
#include "tests/support/what_of.h"

namespace {

namespace ossl = crypto::openssl;
using test_support::what_of;

// One TLS connection: a server device and a client device, exact unless asked otherwise.
class SslIoDev : public ::testing::Test {
protected:
    void Connect(bool client_partial = false) {
        server_context_.SetSessionIdContext();
        test_support::UseIdentity(server_context_, test_support::pki().server);
        client_context_.LoadCertificatesFromFile(test_support::pki().path("ca.pem"));
        const auto pair = test_support::make_loopback_pair();
        server_socket_ = test_support::socket_device(pair.server);
        client_socket_ = test_support::socket_device(pair.client);
        auto accepted = std::async(std::launch::async,
                                   [&] { return server_context_.Accept(server_socket_, false, false); });
        client_ = client_context_.Connect(client_socket_, client_partial, true);
        server_ = accepted.get();
    }

    ossl::CSslContext server_context_;
    ossl::CSslContext client_context_;
    boost::shared_ptr<posix::CStdioIoDev> server_socket_;
    boost::shared_ptr<posix::CStdioIoDev> client_socket_;
    // The client's close waits for the server's notification: destroyed after the server.
    boost::shared_ptr<ossl::CSslIoDev> client_;
    boost::shared_ptr<ossl::CSslIoDev> server_;
};

TEST_F(SslIoDev, AnExactReadWaitsForTheWholeCount) {
    Connect();
    ASSERT_EQ(server_->write("abcd", 4), 4u);
    auto rest = std::async(std::launch::async, [&] { return server_->write("efghij", 6); });
    char buffer[10] = {};
    EXPECT_EQ(client_->read(buffer, 10), 10u);
    EXPECT_EQ(std::string(buffer, 10), "abcdefghij");
    EXPECT_EQ(rest.get(), 6u);
}

TEST_F(SslIoDev, APartialReadReturnsTheFirstRecord) {
    Connect(true);
    ASSERT_EQ(server_->write("abcd", 4), 4u);
    char buffer[10] = {};
    EXPECT_EQ(client_->read(buffer, 10), 4u);
    ASSERT_EQ(server_->write("efghij", 6), 6u);
    EXPECT_EQ(client_->read(buffer + 4, 6), 6u);
    EXPECT_EQ(std::string(buffer, 10), "abcdefghij");
}

TEST_F(SslIoDev, ThePeersCloseNotificationEndsReads) {
    Connect();
    auto closing = std::async(std::launch::async, [&] { client_->close(); });
    char byte = 0;
    test_support::log_capture_t log;
    EXPECT_EQ(what_of([&] { server_->read(&byte, 1); }), "SSL connection was closed.");
    EXPECT_NE(log.bodies().find("SSL connection was closed."), std::string::npos);
    // The client waits for the server's notification, which the server's close sends.
    server_->close();
    closing.get();
}

TEST_F(SslIoDev, ADroppedConnectionGivesTheDevicesOwnError) {
    Connect();
    server_socket_->close();
    char byte = 0;
    test_support::log_capture_t log;
    EXPECT_EQ(what_of([&] { client_->read(&byte, 1); }),
              "Connection was closed.\n"
              "--tr:IoDevBIO: I/O error occurred during read operation.\n"
              "--tr:Failed to read data from SSL IO device.");
    EXPECT_NE(log.bodies().find("ERR"), std::string::npos) << log.bodies();
}

TEST_F(SslIoDev, AWaitingCloseCompletesWhenThePeerAnswers) {
    Connect();
    auto closing = std::async(std::launch::async, [&] { client_->close(); });
    char byte = 0;
    EXPECT_EQ(what_of([&] { server_->read(&byte, 1); }), "SSL connection was closed.");
    server_->close();
    EXPECT_NO_THROW(closing.get());
    // A second close does nothing.
    EXPECT_NO_THROW(client_->close());
}

TEST_F(SslIoDev, AWaitingCloseSucceedsWhenThePeerDrops) {
    Connect();
    server_socket_->close();
    test_support::log_capture_t log;
    EXPECT_NO_THROW(client_->close());
}

TEST_F(SslIoDev, ACompletedCloseIgnoresAStaleErrno) {
    Connect();
    // The server's notification arrives first; the client's shutdown then completes at once.
    server_->close();
    char byte = 0;
    EXPECT_EQ(what_of([&] { client_->read(&byte, 1); }), "SSL connection was closed.");
    errno = EBADF;
    EXPECT_NO_THROW(client_->close());
}

// OpenSSL reads a transfer's outcome from the thread's error queue: an error that an unrelated
// call left there (a certificate that did not parse) must not fail the next handshake or read.
TEST_F(SslIoDev, AnErrorLeftOnTheThreadByAnotherCallFailsNoHandshakeNorRead) {
    const auto leave_error = [] {
        const unsigned char garbage[] = {0x30, 0x82, 0xFF, 0xFF, 0x00};
        const unsigned char* p = garbage;
        ASSERT_EQ(d2i_X509(nullptr, &p, sizeof garbage), nullptr);
        ASSERT_NE(ERR_peek_error(), 0u);
    };
    leave_error();
    ASSERT_NO_FATAL_FAILURE(Connect());
    leave_error();
    auto written = std::async(std::launch::async, [&] { return server_->write("abcd", 4); });
    char buffer[4] = {};
    EXPECT_EQ(client_->read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_EQ(written.get(), 4u);
    leave_error();
    ASSERT_EQ(client_->write("efgh", 4), 4u);
    EXPECT_EQ(server_->read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "efgh");
}

TEST_F(SslIoDev, DestroyingAClosedDeviceLogsNothing) {
    Connect();
    auto closing = std::async(std::launch::async, [&] { client_->close(); });
    char byte = 0;
    what_of([&] { server_->read(&byte, 1); });
    server_->close();
    closing.get();
    test_support::log_capture_t log;
    client_.reset();
    server_.reset();
    EXPECT_EQ(log.bodies(), "");
}

TEST_F(SslIoDev, AReaderAndAWriterMoveManySmallRecordsBothWaysAtOnce) {
    Connect(true);
    constexpr int kRecords = 2000;
    // Record i is the 8 bytes of "%07d\n" of i; each side writes its own and reads the other's.
    const auto record = [](int i) {
        char text[9];
        std::snprintf(text, sizeof text, "%07d\n", i);
        return std::string(text, 8);
    };
    const auto pump = [&](const boost::shared_ptr<ossl::CSslIoDev>& device) {
        auto writer = std::async(std::launch::async, [&, device] {
            for (int i = 0; i < kRecords; ++i) {
                const std::string text = record(i);
                ASSERT_EQ(device->write(text.data(), text.size()), text.size());
            }
        });
        std::string received;
        char buffer[64];
        while (received.size() < 8u * kRecords) {
            received.append(buffer, device->read(buffer, std::min<size_t>(sizeof buffer,
                                                                          8u * kRecords - received.size())));
        }
        writer.get();
        return received;
    };
    auto server_side = std::async(std::launch::async, [&] { return pump(server_); });
    const std::string at_client = pump(client_);
    const std::string at_server = server_side.get();
    std::string expected;
    for (int i = 0; i < kRecords; ++i) {
        expected += record(i);
    }
    EXPECT_EQ(at_client, expected);
    EXPECT_EQ(at_server, expected);
}

// Both ends write 64 MiB at once while each reads the other's stream, over sockets whose buffers
// hold a few kilobytes: each writer soon waits for its peer to read, and that reader must never wait
// for anything its own blocked writer holds, or the two ends wait for each other for good.
TEST(SslIoDevDuplex, BothEndsWriteAndReadManyMegabytesAtOnceOverSmallSocketBuffers) {
    struct version_case_t {
        const char* name;
        int max_version;
        const char* negotiated;
    };
    const version_case_t cases[] = {
        {"TLS 1.3", TLS1_3_VERSION, "TLSv1.3"},
        {"TLS 1.2", TLS1_2_VERSION, "TLSv1.2"},
    };
    for (const version_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        ossl::CSslContext server_context;
        ossl::CSslContext client_context;
        server_context.SetSessionIdContext();
        test_support::UseIdentity(server_context, test_support::pki().server);
        client_context.LoadCertificatesFromFile(test_support::pki().path("ca.pem"));
        ASSERT_EQ(SSL_CTX_set_max_proto_version(server_context.Get(), c.max_version), 1);
        // The server's handshake, for the version it settled on.
        test_support::tls_event_watch_t done(server_context.Get(),
                                             test_support::tls_event_watch_t::kHandshakeDone);
        const auto pair = test_support::make_loopback_pair();
        test_support::make_socket_buffers_small(pair.client);
        test_support::make_socket_buffers_small(pair.server);
        const auto server_socket = test_support::socket_device(pair.server);
        const auto client_socket = test_support::socket_device(pair.client);
        auto accepted = std::async(std::launch::async,
                                   [&] { return server_context.Accept(server_socket, false, false); });
        const auto client = client_context.Connect(client_socket, false, true);
        const auto server = accepted.get();
        ASSERT_TRUE(done.wait_for(1));
        ASSERT_STREQ(SSL_get_version(done.ssl()), c.negotiated);

        const auto end_of = [](const boost::shared_ptr<ossl::CSslIoDev>& device) {
            test_support::duplex_end_t end;
            end.write = [device](const uint8_t* data, size_t n) {
                if (device->write(data, n) != n) {
                    throw std::runtime_error("short write");
                }
            };
            end.read = [device](uint8_t* buffer, size_t n) {
                return static_cast<size_t>(device->read(buffer, n));
            };
            return end;
        };
        test_support::duplex_end_t at_client = end_of(client);
        test_support::duplex_end_t at_server = end_of(server);
        EXPECT_EQ(test_support::exchange_both_ways(at_client, at_server, 64 << 20,
                                                   [&] {
                                                       ::shutdown(pair.client, SHUT_RDWR);
                                                       ::shutdown(pair.server, SHUT_RDWR);
                                                   }),
                  "");
    }
}

// Records that SSL_read makes reach the peer when no writer ever comes: the readers send them
// themselves. A TLS 1.2 renegotiation that the server asks for runs between the two readers alone:
// the client's reader answers the server's request with its hello, the server's reader answers
// that, and so on until the server's second handshake finished.
TEST(SslIoDevRecordsOfTheReader, ARenegotiationRunsBetweenTwoReadersWithoutAWriter) {
    ossl::CSslContext server_context;
    ossl::CSslContext client_context;
    server_context.SetSessionIdContext();
    test_support::UseIdentity(server_context, test_support::pki().server);
    client_context.LoadCertificatesFromFile(test_support::pki().path("ca.pem"));
    ASSERT_EQ(SSL_CTX_set_max_proto_version(server_context.Get(), TLS1_2_VERSION), 1);
    test_support::tls_event_watch_t finished_at_server(server_context.Get(),
                                                       test_support::tls_event_watch_t::kHandshakeDone);
    const auto pair = test_support::make_loopback_pair();
    const auto server_socket = test_support::socket_device(pair.server);
    const auto client_socket = test_support::socket_device(pair.client);
    auto accepted =
        std::async(std::launch::async, [&] { return server_context.Accept(server_socket, false, false); });
    const auto client = client_context.Connect(client_socket, false, true);
    const auto server = accepted.get();
    ASSERT_NE(finished_at_server.ssl(), nullptr);
    ASSERT_TRUE(finished_at_server.wait_for(1));

    // No thread uses the server's connection now; its next write sends the request first.
    ASSERT_EQ(SSL_renegotiate(finished_at_server.ssl()), 1);
    ASSERT_EQ(server->write("ping", 4), 4u);
    const auto read_until_the_end = [](const boost::shared_ptr<ossl::CSslIoDev>& device) {
        char byte = 0;
        return what_of([&] { device->read(&byte, 1); });
    };
    auto server_read = std::async(std::launch::async, [&] { return read_until_the_end(server); });
    char text[4] = {};
    ASSERT_EQ(client->read(text, 4), 4u);
    EXPECT_EQ(std::string(text, 4), "ping");
    auto client_read = std::async(std::launch::async, [&] { return read_until_the_end(client); });
    EXPECT_TRUE(finished_at_server.wait_for(2)) << "the renegotiation did not reach its end";

    // The end of the connection ends both reads.
    test_support::log_capture_t log;
    ::shutdown(pair.client, SHUT_RDWR);
    EXPECT_NE(server_read.get(), "<nothing thrown>");
    EXPECT_NE(client_read.get(), "<nothing thrown>");
}

}  // namespace
