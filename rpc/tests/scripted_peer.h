// The far end of the kRPC tests' loopback connections: a listener that accepts connections one
// after another and runs a script on each, reading what the code under test sends byte by byte
// and answering with acknowledges, refusals and values, as the real server would:
//
//   test_support::scripted_server_t server([](test_support::peer_conn_t& peer, size_t) {
//       EXPECT_EQ(peer.read(16), test_support::guid_bytes(kavorrpc::MtlSessionType()));
//       peer.read(20);
//       peer.ack();
//   });
//   ... connect to server.target() ...
//   EXPECT_EQ(server.finish(), "");            // the scripts' failures, "" when none
//
// Every read waits at most 10 s, so a script whose client stalls fails instead of hanging; a
// script's exception is collected and finish() reports it. finish() also stops waiting for
// connections that never came. Descriptors are closed with their objects.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CommonLib/text/guid.h"
#include "network/network_endpoint.h"
#include "rpc/target_endpoint.h"
#include "tests/support/loopback_pair.h"

namespace test_support {

using bytes_t = std::vector<uint8_t>;

// The 16 bytes of the exchange layout.
inline bytes_t guid_bytes(const guid::guid_t& value) {
    std::vector<unsigned char> bytes;
    value.ToBytes(bytes);
    return bytes_t(bytes.begin(), bytes.end());
}

inline bytes_t u32_bytes(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

inline bytes_t concat(std::initializer_list<bytes_t> parts) {
    bytes_t all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// One accepted connection.
class peer_conn_t {
public:
    static constexpr int kReadTimeoutMs = 10000;

    explicit peer_conn_t(int fd) : fd_(fd) {}
    ~peer_conn_t() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    peer_conn_t(const peer_conn_t&) = delete;
    peer_conn_t& operator=(const peer_conn_t&) = delete;

    int fd() const { return fd_; }
    // The descriptor for a new owner (a device over it); the object no longer closes it.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

    // Exactly `n` bytes; std::runtime_error when the client closes first or 10 s pass.
    bytes_t read(size_t n) {
        bytes_t bytes(n);
        size_t done = 0;
        while (done < n) {
            wait_readable();
            const ssize_t got = ::recv(fd_, bytes.data() + done, n - done, 0);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                throw std::runtime_error("client ended after " + std::to_string(done) + " of " +
                                         std::to_string(n) + " bytes");
            }
            done += static_cast<size_t>(got);
        }
        return bytes;
    }
    uint32_t read_u32() {
        const bytes_t b = read(4);
        return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
               static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    }
    guid::guid_t read_guid() {
        const bytes_t b = read(16);
        return guid::guid_t::FromBytes(b.data(), b.size());
    }
    // True when the client has closed without sending anything more (within 10 s).
    bool at_end() {
        wait_readable();
        uint8_t byte = 0;
        return ::recv(fd_, &byte, 1, 0) == 0;
    }

    void write(const bytes_t& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t sent = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) {
                continue;
            }
            if (sent <= 0) {
                throw std::runtime_error(std::string("send: ") + std::strerror(errno));
            }
            done += static_cast<size_t>(sent);
        }
    }
    void write_u32(uint32_t value) { write(u32_bytes(value)); }
    // The acknowledge codes: -1, and -2 with the message (u32 length and its bytes).
    void ack() { write_u32(0xFFFFFFFFu); }
    void refuse(const std::string& text) {
        write(concat({u32_bytes(0xFFFFFFFEu), u32_bytes(static_cast<uint32_t>(text.size())),
                      bytes_t(text.begin(), text.end())}));
    }

private:
    void wait_readable() {
        pollfd entry{fd_, POLLIN, 0};
        int ready = 0;
        do {
            ready = ::poll(&entry, 1, kReadTimeoutMs);
        } while (ready < 0 && errno == EINTR);
        if (ready == 0) {
            throw std::runtime_error("no byte from the client within 10 s");
        }
    }

    int fd_;
};

// The server's side of the connection header of a new logical connection of `type`: checks the
// session type and the re-attach flag 0, acknowledges, and returns the connection id.
inline guid::guid_t serve_header(peer_conn_t& peer, const guid::guid_t& type) {
    if (peer.read(16) != guid_bytes(type)) {
        throw std::runtime_error("unexpected session type");
    }
    const guid::guid_t id = peer.read_guid();
    if (peer.read_u32() != 0) {
        throw std::runtime_error("re-attach flag set on a new connection");
    }
    peer.ack();
    return id;
}

// The reserved exchange (u32 0 in, any u32 out) and the disabled "reco" frame with its
// acknowledge.
inline void serve_plain_setup(peer_conn_t& peer) {
    if (peer.read_u32() != 0) {
        throw std::runtime_error("reserved value is not 0");
    }
    peer.write_u32(0x12345678);
    if (peer.read(8) != bytes_t{0x72, 0x65, 0x63, 0x6F, 0, 0, 0, 0}) {
        throw std::runtime_error("unexpected reconnect options frame");
    }
    peer.ack();
}

class scripted_server_t {
public:
    using script_t = std::function<void(peer_conn_t& peer, size_t index)>;

    // Accepts up to `connections` connections on 127.0.0.1, one after another, and runs `script`
    // on each before it accepts the next.
    explicit scripted_server_t(script_t script, size_t connections = 1) : script_(std::move(script)) {
        if (::pipe2(stop_, O_CLOEXEC) != 0) {
            throw_errno("pipe2");
        }
        thread_ = std::thread([this, connections] { serve(connections); });
    }
    ~scripted_server_t() { finish(); }
    scripted_server_t(const scripted_server_t&) = delete;
    scripted_server_t& operator=(const scripted_server_t&) = delete;

    int port() const { return listener_.port(); }
    io::net::CNetworkEndpoint endpoint() const { return io::net::CNetworkEndpoint("127.0.0.1", port()); }
    kavorrpc::STargetEndpoint target() const { return kavorrpc::STargetEndpoint(endpoint()); }
    kavorrpc::STargetEndpoint::list_t targets() const { return {target()}; }

    // Stops waiting for further connections once the running script has ended, and returns the
    // scripts' failures ("" when none).
    std::string finish() {
        if (thread_.joinable()) {
            const char byte = 1;
            (void)!::write(stop_[1], &byte, 1);
            thread_.join();
            ::close(stop_[0]);
            ::close(stop_[1]);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        return failures_;
    }

private:
    void serve(size_t connections) {
        for (size_t index = 0; index < connections; ++index) {
            pollfd entries[2] = {{listener_.fd(), POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(entries, 2, -1) < 0 || (entries[1].revents & POLLIN) != 0) {
                return;
            }
            try {
                peer_conn_t peer(listener_.accept());
                script_(peer, index);
            } catch (const std::exception& e) {
                std::lock_guard<std::mutex> lock(mutex_);
                failures_ += "connection " + std::to_string(index) + ": " + e.what() + "\n";
            }
        }
    }

    loopback_listener_t listener_;
    script_t script_;
    int stop_[2] = {-1, -1};
    std::mutex mutex_;
    std::string failures_;  // guarded by mutex_
    std::thread thread_;
};

}  // namespace test_support
