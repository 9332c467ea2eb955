// The TLS byte device against a plain OpenSSL object at the other end of a loopback connection,
// which the test drives with raw SSL_* calls: a peer that stops reading (the close must still end
// both directions and release the threads blocked on the device), and a TLS 1.2 server that asks
// for renegotiations while both directions stream, or while the client's thread reads and then
// writes with no reader beside it.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/ssl_context.h"
#include "CommonLib/crypto/openssl/ssl_io_dev.h"
#include "CommonLib/crypto/openssl/tests/tls_test_support.h"
#include "tests/support/blocked_thread.h"
#include "tests/support/duplex_exchange.h"
#include "tests/support/log_capture.h"
#include "tests/support/tcp_stream_dev.h"
#include "tests/support/what_of.h"

namespace {

namespace ossl = crypto::openssl;
using test_support::what_of;

std::string plain_tls_errors(const std::string& what) {
    std::string text = what;
    while (const unsigned long code = ERR_get_error()) {
        char line[256];
        ERR_error_string_n(code, line, sizeof line);
        text += std::string("; ") + line;
    }
    return text;
}

// The other end: one OpenSSL object on the descriptor, nothing of the system's own.
class plain_tls_end_t {
public:
    plain_tls_end_t(bool server, int max_version, int fd) : fd_(fd) {
        context_ = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
        if (context_ == nullptr || SSL_CTX_set_max_proto_version(context_, max_version) != 1) {
            throw std::runtime_error(plain_tls_errors("SSL_CTX_new"));
        }
        if (server && (SSL_CTX_use_certificate(context_, test_support::pki().server.cert.Get()) != 1 ||
                       SSL_CTX_use_PrivateKey(context_, test_support::pki().server.key.Get()) != 1)) {
            throw std::runtime_error(plain_tls_errors("server identity"));
        }
        ssl_ = SSL_new(context_);
        if (ssl_ == nullptr || SSL_set_fd(ssl_, fd) != 1) {
            throw std::runtime_error(plain_tls_errors("SSL_new"));
        }
        if (server) {
            SSL_set_accept_state(ssl_);
        } else {
            SSL_set_connect_state(ssl_);
        }
    }
    ~plain_tls_end_t() {
        SSL_free(ssl_);
        SSL_CTX_free(context_);
    }
    plain_tls_end_t(const plain_tls_end_t&) = delete;
    plain_tls_end_t& operator=(const plain_tls_end_t&) = delete;

    SSL* ssl() const { return ssl_; }
    int fd() const { return fd_; }

    void Handshake() const {
        if (SSL_do_handshake(ssl_) != 1) {
            throw std::runtime_error(plain_tls_errors("plain end's handshake"));
        }
    }
    // Blocking: all of it.
    void Write(const void* data, size_t size) const {
        if (size != 0 && SSL_write(ssl_, data, static_cast<int>(size)) != static_cast<int>(size)) {
            throw std::runtime_error(plain_tls_errors("plain end's write"));
        }
    }
    // Blocking: exactly `size` bytes.
    std::string Read(size_t size) const {
        std::string text(size, '\0');
        size_t done = 0;
        while (done < size) {
            const int got = SSL_read(ssl_, &text[done], static_cast<int>(size - done));
            if (got <= 0) {
                throw std::runtime_error(plain_tls_errors("plain end's read"));
            }
            done += static_cast<size_t>(got);
        }
        return text;
    }

private:
    const int fd_;
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
};

// Fails the test and cuts the connection when the case has not ended within the limit, so that a
// call that waits for good shows as a failure with `what` rather than as a hung run.
class connection_watchdog_t {
public:
    connection_watchdog_t(std::vector<int> fds, std::string what, std::chrono::seconds limit)
        : fds_(std::move(fds)), what_(std::move(what)) {
        thread_ = std::thread([this, limit] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (changed_.wait_for(lock, limit, [this] { return disarmed_; })) {
                return;
            }
            fired_ = true;
            for (const int fd : fds_) {
                ::shutdown(fd, SHUT_RDWR);
            }
        });
    }
    ~connection_watchdog_t() { Disarm(); }
    connection_watchdog_t(const connection_watchdog_t&) = delete;
    connection_watchdog_t& operator=(const connection_watchdog_t&) = delete;

    // Ends the watch; true when it had fired (the failure is then reported once).
    void Disarm() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            disarmed_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
            EXPECT_FALSE(fired_) << what_;
        }
    }

private:
    const std::vector<int> fds_;
    const std::string what_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool disarmed_ = false;
    bool fired_ = false;
    std::thread thread_;
};

// A device of the system over its end of the connection (closing it shuts the socket down, as the
// system's socket device does), and the plain end over the other, both through their handshakes.
struct plain_peer_connection_t {
    plain_peer_connection_t(bool we_serve, int max_version, bool small_buffers) {
        pair = test_support::make_loopback_pair();
        if (small_buffers) {
            test_support::make_socket_buffers_small(pair.client);
            test_support::make_socket_buffers_small(pair.server);
        }
        ours = we_serve ? pair.server : pair.client;
        theirs = we_serve ? pair.client : pair.server;
        peer.reset(new plain_tls_end_t(!we_serve, max_version, theirs));
        if (we_serve) {
            context.SetSessionIdContext();
            test_support::UseIdentity(context, test_support::pki().server);
        } else {
            context.LoadCertificatesFromFile(test_support::pki().path("ca.pem"));
        }
        const auto socket = boost::make_shared<test_support::tcp_stream_dev_t>(ours);
        auto peer_handshake = std::async(std::launch::async, [this] { peer->Handshake(); });
        device = we_serve ? context.Accept(socket, false, false) : context.Connect(socket, false, true);
        peer_handshake.get();
    }
    ~plain_peer_connection_t() {
        device.reset();
        peer.reset();
        ::close(theirs);
    }

    test_support::loopback_pair_t pair;
    int ours = -1;
    int theirs = -1;
    ossl::CSslContext context;
    std::unique_ptr<plain_tls_end_t> peer;
    boost::shared_ptr<ossl::CSslIoDev> device;
};

// Until the thread sleeps in that system call and `also` holds.
void wait_for_blocked(const std::atomic<pid_t>& tid, long call, const std::function<bool()>& also) {
    while (tid.load() == 0) {
        std::this_thread::yield();
    }
    for (;;) {
        ASSERT_TRUE(test_support::wait_until_in_syscall(tid.load(), {call})) << "the thread never blocked";
        if (also()) {
            return;
        }
    }
}

// Raw bytes past the device until the peer's receive window is shut: the kernel takes no more and
// no acknowledgement makes room again within 50 ms (no event tells of a shut window). Then the last
// segment is topped up byte by byte, since a short send still joins a segment that has room. The
// peer never reads the bytes.
void fill_socket(int fd) {
    const std::vector<char> junk(4096, 'x');
    for (;;) {
        while (::send(fd, junk.data(), junk.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
        }
        pollfd entry{fd, POLLOUT, 0};
        if (::poll(&entry, 1, 50) == 0) {
            break;
        }
    }
    while (::send(fd, junk.data(), 1, MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
    }
}

bool socket_takes_no_more(int fd) {
    pollfd entry{fd, POLLOUT, 0};
    return ::poll(&entry, 1, 0) == 0;
}

// The peer finished its handshake and then reads nothing more: the close notification can go out
// only within the close's wait, or not at all, and the close then ends the connection under it, which
// releases a reader that waits for data and a writer whose socket is full.
TEST(SslIoDevClose, EndsBothDirectionsWhenThePeerStopsReading) {
    struct stopped_peer_case_t {
        const char* name;
        bool we_serve;
        bool writer;
    };
    const stopped_peer_case_t cases[] = {
        {"server, a writer blocked on the full socket", true, true},
        {"server, no writer, the socket full", true, false},
        {"client waiting for the peer's notification, a writer blocked", false, true},
        {"client waiting for the peer's notification, no writer, the socket full", false, false},
    };
    for (const stopped_peer_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::log_capture_t log;
        plain_peer_connection_t connection(c.we_serve, TLS1_3_VERSION, true);
        const auto tls = connection.device;
        tls->SetCloseWait(std::chrono::milliseconds(100));
        connection_watchdog_t watchdog({connection.ours, connection.theirs},
                                       "the close did not end within 60 s", std::chrono::seconds(60));

        std::atomic<pid_t> reader_tid{0};
        auto reading = std::async(std::launch::async, [&] {
            reader_tid = test_support::current_tid();
            char byte = 0;
            return what_of([&] { tls->read(&byte, 1); });
        });
        ASSERT_NO_FATAL_FAILURE(wait_for_blocked(reader_tid, SYS_recvfrom, [] { return true; }));
        std::atomic<pid_t> writer_tid{0};
        std::future<std::string> writing;
        if (c.writer) {
            writing = std::async(std::launch::async, [&] {
                writer_tid = test_support::current_tid();
                const std::vector<char> data(16 << 20, 'w');
                return what_of([&] { tls->write(data.data(), data.size()); });
            });
            ASSERT_NO_FATAL_FAILURE(wait_for_blocked(writer_tid, SYS_sendto,
                                                     [&] { return socket_takes_no_more(connection.ours); }));
        } else {
            fill_socket(connection.ours);
        }

        EXPECT_NO_THROW(tls->close());
        EXPECT_NE(reading.get(), "<nothing thrown>");
        if (c.writer) {
            EXPECT_NE(writing.get(), "<nothing thrown>");
        }
        watchdog.Disarm();
    }
}

// The server's part of a stream both ways: `total` bytes of seed 2 out, `total` bytes of seed 1 in
// and checked, asking for a renegotiation after every `every` bytes it wrote; the stream waits at a
// request until the previous renegotiation finished. OpenSSL works on memory buffers that the loop moves to
// and from the non-blocking socket, so that its reads and writes interleave on one thread (a non-blocking
// SSL_write left pending would refuse the handshake records of an SSL_read). "" or the failure; `finished`
// counts the renegotiations that reached their end.
std::string serve_with_renegotiations(const plain_tls_end_t& end, size_t total, size_t every, int& finished) {
    SSL* ssl = end.ssl();
    const int fd = end.fd();
    BIO* input = BIO_new(BIO_s_mem());
    BIO* output = BIO_new(BIO_s_mem());
    BIO_set_mem_eof_return(input, -1);
    SSL_set_bio(ssl, input, output);  // the socket BIO goes; the descriptor stays open
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    test_support::seeded_stream_t out(2);
    test_support::seeded_stream_t expected(1);
    std::vector<uint8_t> chunk(64 << 10);
    std::vector<uint8_t> got(64 << 10);
    std::vector<uint8_t> want(64 << 10);
    size_t chunk_size = 0;
    std::vector<char> unsent;
    size_t unsent_at = 0;
    size_t sent = 0;
    size_t received = 0;
    size_t next_request = every;
    bool asked = false;
    bool shut = false;
    for (;;) {
        bool progressed = false;
        // Records to the socket, as far as it takes them.
        if (unsent_at == unsent.size()) {
            unsent.resize(BIO_ctrl_pending(output));
            unsent_at = 0;
            if (!unsent.empty()) {
                BIO_read(output, unsent.data(), static_cast<int>(unsent.size()));
            }
        }
        while (unsent_at < unsent.size()) {
            const ssize_t put =
                ::send(fd, unsent.data() + unsent_at, unsent.size() - unsent_at, MSG_NOSIGNAL);
            if (put <= 0) {
                if (errno != EAGAIN && errno != EINTR) {
                    return "the server's send failed";
                }
                break;
            }
            unsent_at += static_cast<size_t>(put);
            progressed = true;
        }
        if (shut && unsent_at == unsent.size() && BIO_ctrl_pending(output) == 0) {
            return "";
        }
        // The client's bytes from the socket.
        const ssize_t came = ::recv(fd, got.data(), got.size(), 0);
        if (came == 0) {
            return "the client ended the connection";
        }
        if (came < 0 && errno != EAGAIN && errno != EINTR) {
            return "the server's socket was cut";
        }
        if (came > 0) {
            BIO_write(input, got.data(), static_cast<int>(came));
            progressed = true;
        }
        for (;;) {
            const int r = SSL_read(ssl, got.data(), static_cast<int>(got.size()));
            if (r <= 0) {
                const int error = SSL_get_error(ssl, r);
                if (error != SSL_ERROR_WANT_READ) {
                    return plain_tls_errors("server read failed with " + std::to_string(error));
                }
                break;
            }
            const size_t n = static_cast<size_t>(r);
            if (received + n > total) {
                return "the server received more than was sent";
            }
            expected.fill(want.data(), n);
            if (std::memcmp(got.data(), want.data(), n) != 0) {
                return "the server received other bytes after " + std::to_string(received);
            }
            received += n;
            progressed = true;
        }
        // The server's stream, while the records made wait in moderation.
        // A renegotiation still running at the next request holds the stream back until it ended.
        const bool held_back = asked && sent >= next_request;
        if (sent < total && !held_back &&
            BIO_ctrl_pending(output) + (unsent.size() - unsent_at) < (256u << 10)) {
            if (chunk_size == 0) {
                chunk_size = std::min(chunk.size(), total - sent);
                out.fill(chunk.data(), chunk_size);
            }
            // Inside the server's handshake it waits for the client's records (WANT_READ): asked
            // again with the same bytes, as OpenSSL requires.
            const int r = SSL_write(ssl, chunk.data(), static_cast<int>(chunk_size));
            if (r > 0) {
                sent += chunk_size;
                chunk_size = 0;
                progressed = true;
                if (sent >= next_request && !asked) {
                    if (SSL_renegotiate(ssl) != 1) {
                        return plain_tls_errors("SSL_renegotiate failed");
                    }
                    asked = true;
                    next_request += every;
                }
            } else if (SSL_get_error(ssl, r) != SSL_ERROR_WANT_READ) {
                return plain_tls_errors("server write failed");
            }
        }
        if (asked && SSL_renegotiate_pending(ssl) == 0) {
            ++finished;
            asked = false;
        }
        if (!shut && sent == total && received == total) {
            // The client's close waits for this notification.
            SSL_shutdown(ssl);
            shut = true;
            progressed = true;
        }
        if (progressed) {
            continue;
        }
        pollfd entry{fd, POLLIN, 0};
        if (unsent_at < unsent.size()) {
            entry.events |= POLLOUT;
        }
        if (::poll(&entry, 1, -1) < 0) {
            return "poll failed";
        }
    }
}

// A TLS 1.2 server asks for a renegotiation every 2 MiB while the client's reader and writer both
// stream: the handshake runs through the client's reader, and the client's writer waits for its end
// rather than meeting the server's data inside the handshake.
TEST(SslIoDevRenegotiation, BothDirectionsStreamWhileTheServerRenegotiatesEvery2MiB) {
    constexpr size_t kTotal = 16 << 20;
    test_support::log_capture_t log;
    plain_peer_connection_t connection(false, TLS1_2_VERSION, false);
    const auto tls = connection.device;
    connection_watchdog_t watchdog({connection.ours, connection.theirs},
                                   "the stream did not end within 300 s", std::chrono::seconds(300));
    int finished = 0;
    auto serving = std::async(std::launch::async, [&] {
        return serve_with_renegotiations(*connection.peer, kTotal, 2 << 20, finished);
    });
    auto writing = std::async(std::launch::async, [&] {
        return what_of([&] {
            test_support::seeded_stream_t out(1);
            std::vector<uint8_t> chunk(256 << 10);
            for (size_t sent = 0; sent < kTotal;) {
                const size_t size = std::min(out.next_size(chunk.size()), kTotal - sent);
                out.fill(chunk.data(), size);
                tls->write(chunk.data(), size);
                sent += size;
            }
        });
    });
    const std::string read = what_of([&] {
        test_support::seeded_stream_t expected(2);
        std::vector<uint8_t> chunk(64 << 10);
        std::vector<uint8_t> want(64 << 10);
        for (size_t received = 0; received < kTotal;) {
            const size_t got = tls->read(chunk.data(), std::min(chunk.size(), kTotal - received));
            expected.fill(want.data(), got);
            if (std::memcmp(chunk.data(), want.data(), got) != 0) {
                throw std::runtime_error("the client received other bytes after " + std::to_string(received));
            }
            received += got;
        }
    });
    EXPECT_EQ(writing.get(), "<nothing thrown>");
    EXPECT_EQ(read, "<nothing thrown>");
    EXPECT_EQ(serving.get(), "");
    // Each request but the last finished before the next one.
    EXPECT_GE(finished, static_cast<int>(kTotal / (2 << 20)) - 2);
    EXPECT_NO_THROW(tls->close());
    watchdog.Disarm();
}

// One thread reads what the server sent after its renegotiation request, and then writes: nobody
// else reads, so the write drives the handshake itself, keeping the server's data that arrive
// meanwhile for the next read; when the server drops the connection instead, or the device is
// closed while the write waits, the write fails.
TEST(SslIoDevRenegotiation, AWriteAfterTheReadThatBeganARenegotiationDrivesItAlone) {
    enum server_t { kAnswers, kDrops, kStaysSilent };
    struct read_then_write_case_t {
        const char* name;
        server_t server;
    };
    const read_then_write_case_t cases[] = {
        {"the server answers", kAnswers},
        {"the server drops the connection instead", kDrops},
        {"the device is closed while the write waits", kStaysSilent},
    };
    const std::string before(16 << 10, 'a');
    const std::string after(16 << 10, 'b');
    const std::string meanwhile(1 << 20, 'd');
    for (const read_then_write_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::log_capture_t log;
        plain_peer_connection_t connection(false, TLS1_2_VERSION, false);
        const auto tls = connection.device;
        tls->SetCloseWait(std::chrono::milliseconds(100));
        connection_watchdog_t watchdog({connection.ours, connection.theirs},
                                       "the exchange did not end within 60 s", std::chrono::seconds(60));
        const plain_tls_end_t& server = *connection.peer;
        std::promise<void> client_done;
        auto serving = std::async(std::launch::async, [&] {
            return what_of([&] {
                server.Write(before.data(), before.size());
                if (SSL_renegotiate(server.ssl()) != 1) {
                    throw std::runtime_error("SSL_renegotiate");
                }
                server.Write(after.data(), after.size());
                if (c.server == kDrops) {
                    ::shutdown(server.fd(), SHUT_WR);
                    return;
                }
                if (c.server == kStaysSilent) {
                    client_done.get_future().wait();
                    return;
                }
                server.Write(meanwhile.data(), meanwhile.size());
                // This read takes the client's hello and runs the handshake to its end.
                if (server.Read(5) != "hello") {
                    throw std::runtime_error("the server received other bytes");
                }
                server.Write("reply", 5);
                SSL_shutdown(server.ssl());
            });
        });
        std::string text(before.size() + after.size(), '\0');
        ASSERT_EQ(tls->read(&text[0], text.size()), text.size());
        EXPECT_EQ(text, before + after);
        if (c.server == kAnswers) {
            EXPECT_EQ(tls->write("hello", 5), 5u);
            std::string rest(meanwhile.size() + 5, '\0');
            ASSERT_EQ(tls->read(&rest[0], rest.size()), rest.size());
            EXPECT_EQ(rest, meanwhile + "reply");
        } else if (c.server == kDrops) {
            EXPECT_NE(what_of([&] { tls->write("hello", 5); }).find("Connection closed by client."),
                      std::string::npos);
        } else {
            std::atomic<pid_t> writer_tid{0};
            auto writing = std::async(std::launch::async, [&] {
                writer_tid = test_support::current_tid();
                return what_of([&] { tls->write("hello", 5); });
            });
            ASSERT_NO_FATAL_FAILURE(wait_for_blocked(writer_tid, SYS_recvfrom, [] { return true; }));
            EXPECT_NO_THROW(tls->close());
            EXPECT_NE(writing.get(), "<nothing thrown>");
        }
        client_done.set_value();
        EXPECT_EQ(serving.get(), "<nothing thrown>");
        EXPECT_NO_THROW(tls->close());
        watchdog.Disarm();
    }
}

// The same read-then-write thread, but the server sends more after its request than the write
// keeps for a reader (kHeldDataLimit) before it reads the client's answer: the handshake's next
// records lie behind data that only a reader may take, and this thread is the only one that
// would read. The write fails within the held-data wait rather than wait for a reader for good.
TEST(SslIoDevRenegotiation, AWriteWithNoReaderFailsOnceThePeerSentMoreThanItKeeps) {
    const std::string before(16 << 10, 'a');
    const std::string after(16 << 10, 'b');
    const std::string meanwhile(ossl::CSslIoDev::kHeldDataLimit + (1 << 20), 'd');
    test_support::log_capture_t log;
    plain_peer_connection_t connection(false, TLS1_2_VERSION, false);
    const auto tls = connection.device;
    tls->SetCloseWait(std::chrono::milliseconds(100));
    tls->SetHeldDataWait(std::chrono::milliseconds(200));
    connection_watchdog_t watchdog({connection.ours, connection.theirs}, "the write did not end within 60 s",
                                   std::chrono::seconds(60));
    const plain_tls_end_t& server = *connection.peer;
    auto serving = std::async(std::launch::async, [&] {
        return what_of([&] {
            server.Write(before.data(), before.size());
            if (SSL_renegotiate(server.ssl()) != 1) {
                throw std::runtime_error("SSL_renegotiate");
            }
            server.Write(after.data(), after.size());
            server.Write(meanwhile.data(), meanwhile.size());
            server.Read(5);
        });
    });
    // The read takes the request too, which begins the client's handshake.
    std::string text(before.size() + after.size(), '\0');
    ASSERT_EQ(tls->read(&text[0], text.size()), text.size());
    EXPECT_EQ(text, before + after);
    EXPECT_EQ(what_of([&] { tls->write("hello", 5); }),
              "The peer sent at least 4194304 bytes during a renegotiation and no reader took them within "
              "200 ms.");
    EXPECT_NO_THROW(tls->close());
    // The server's write or read ends with the connection.
    EXPECT_NE(serving.get(), "<nothing thrown>");
    watchdog.Disarm();
}

}  // namespace
