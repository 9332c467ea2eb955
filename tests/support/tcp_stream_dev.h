// A byte device over one connected TCP socket descriptor that reads and writes whole buffers, as
// the system's TCP socket device does, for tests and benchmarks of layers that stack on such a
// device (the reconnectable channel):
//
//   auto dev = boost::make_shared<test_support::tcp_stream_dev_t>(fd);   // adopts fd
//   dev->write(data, size);          // all of it, or an error
//   dev->read(buffer, 13);           // 13 bytes, or (uint64_t)-1 once closed locally
//
// - read fills the whole buffer; the peer's end of the stream raises exc::runtime_exc_t "Connection
//   closed by client." with the trace events 1, 6 and 5; after a local close a read that got no
//   byte returns (uint64_t)-1.
// - Failures raise exc::runtime_exc_t with the errno text and the trace events 1 and 6 (1: a new
//   connection may cure it, which is what the test reconnectors answer).
// - close shuts the connection down in both directions (which ends a read or write blocked in
//   another thread); the descriptor is closed by the destructor, when no call can be inside it.
// One thread may read while another writes or closes.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/errors/trace_info.h"
#include "CommonLib/streams/closeable_dev.h"
#include "CommonLib/streams/io_dev.h"

namespace test_support {

class tcp_stream_dev_t : public io::io_dev_t, public io::closeable_dev_t {
public:
    explicit tcp_stream_dev_t(int fd) : fd_(fd) {}
    ~tcp_stream_dev_t() override { ::close(fd_); }
    tcp_stream_dev_t(const tcp_stream_dev_t&) = delete;
    tcp_stream_dev_t& operator=(const tcp_stream_dev_t&) = delete;

    uint64_t read(void* buffer, uint64_t size) override {
        char* at = static_cast<char*>(buffer);
        uint64_t done = 0;
        while (done < size) {
            const ssize_t got = ::recv(fd_, at + done, size - done, 0);
            if (got > 0) {
                done += static_cast<uint64_t>(got);
                continue;
            }
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (closing_ && done == 0) {
                return static_cast<uint64_t>(-1);
            }
            if (got == 0) {
                exc::runtime_exc_t error("Connection closed by client.");
                error.add_event(exc::connection_failure).add_event(exc::socket_failure);
                error.add_event(exc::connection_closed);
                throw error;
            }
            fail("Cannot read data from the socket. Requested data size: [" + std::to_string(size) + "].");
        }
        return done;
    }

    uint64_t write(const void* buffer, uint64_t size) override {
        const char* at = static_cast<const char*>(buffer);
        uint64_t done = 0;
        while (done < size) {
            const ssize_t sent = ::send(fd_, at + done, size - done, MSG_NOSIGNAL);
            if (sent > 0) {
                done += static_cast<uint64_t>(sent);
                continue;
            }
            if (sent < 0 && errno == EINTR) {
                continue;
            }
            fail("Cannot write data to the socket. Data size: [" + std::to_string(size) + "].");
        }
        return done;
    }

    void close() override {
        closing_ = true;
        ::shutdown(fd_, SHUT_RDWR);
    }

    int fd() const { return fd_; }

private:
    [[noreturn]] static void fail(const std::string& what) {
        exc::runtime_exc_t error(what + " Errno error: [" + std::to_string(errno) + "]. " +
                                 std::strerror(errno));
        error.add_event(exc::connection_failure).add_event(exc::socket_failure);
        throw error;
    }

    const int fd_;
    std::atomic<bool> closing_{false};
};

}  // namespace test_support
