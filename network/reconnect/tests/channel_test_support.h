// Helpers of the reconnectable channel's tests:
//
// - manual_clock_t: a channel clock that moves only when told (or when something sleeps on it);
// - recording_dev_t: a device that keeps what is written, serves prepared bytes to reads, and
//   can be told to fail its writes;
// - fake_reconnector_t: hands out devices a test queues, or runs a test's function; recoverable
//   exactly for trace event 1, as the system's reconnectors are;
// - dialing_reconnector_t / accepting_reconnector_t: the real thing over loopback TCP: the client
//   dials a port again, the server takes the next socket its listener accepts, waiting up to the
//   attempt interval;
// - make_packet: a packet of a type, serial and payload;
// - parse_packets: the packets in a byte stream;
// - handshake_answer: the bytes a peer sends in a successful post-reconnect handshake.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/errors/exc_operations.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/errors/trace_info.h"
#include "CommonLib/streams/closeable_dev.h"
#include "CommonLib/streams/io_dev.h"
#include "network/io_dev_reconnector.h"
#include "network/reconnect/channel_clock.h"
#include "network/reconnect/data_packet.h"
#include "tests/support/tcp_stream_dev.h"

namespace test_support {

// A recoverable failure, as a socket reports one.
inline exc::runtime_exc_t recoverable_error(const std::string& text) {
    exc::runtime_exc_t error(text);
    error.add_event(exc::connection_failure);
    return error;
}

class manual_clock_t : public alglib::reconnect::channel_clock_t {
public:
    uint64_t monotonic_ms() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return now_ms_;
    }
    uint32_t tick_count() override { return static_cast<uint32_t>(monotonic_ms() + kTickOffset); }
    void sleep_ms(uint32_t ms) override {
        std::function<void(size_t)> hook;
        size_t count = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            sleeps_.push_back(ms);
            now_ms_ += ms;
            hook = on_sleep_;
            count = sleeps_.size();
        }
        if (hook) {
            hook(count);
        }
    }
    // Called after each sleep with the number of sleeps so far.
    void on_sleep(std::function<void(size_t)> hook) {
        std::lock_guard<std::mutex> lock(mutex_);
        on_sleep_ = std::move(hook);
    }
    void advance(uint64_t ms) {
        std::lock_guard<std::mutex> lock(mutex_);
        now_ms_ += ms;
    }
    std::vector<uint32_t> sleeps() {
        std::lock_guard<std::mutex> lock(mutex_);
        return sleeps_;
    }

private:
    // The 32-bit tick does not start at 0, so the sender's wrap-around arithmetic is exercised.
    static constexpr uint64_t kTickOffset = 4294900000u;
    std::mutex mutex_;
    uint64_t now_ms_ = 1000000;
    std::vector<uint32_t> sleeps_;
    std::function<void(size_t)> on_sleep_;
};

class recording_dev_t : public io::io_dev_t, public io::closeable_dev_t {
public:
    explicit recording_dev_t(std::string input = std::string()) : input_(std::move(input)) {}

    uint64_t read(void* buffer, uint64_t size) override {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return closed_ || input_.size() - read_ >= size || no_more_input_; });
        if (closed_ || input_.size() - read_ < size) {
            return static_cast<uint64_t>(-1);
        }
        std::memcpy(buffer, input_.data() + read_, size);
        read_ += size;
        return size;
    }
    uint64_t write(const void* buffer, uint64_t size) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_ || writes_left_ == 0) {
            throw recoverable_error("Cannot write data to the socket.");
        }
        if (writes_left_ > 0) {
            --writes_left_;
        }
        output_.append(static_cast<const char*>(buffer), size);
        ++writes_;
        changed_.notify_all();
        return size;
    }
    void close() override {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

    // Reads that find too few bytes return -1 at once instead of waiting for more input.
    void end_input() {
        std::lock_guard<std::mutex> lock(mutex_);
        no_more_input_ = true;
        changed_.notify_all();
    }
    void add_input(const std::string& bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        input_ += bytes;
        changed_.notify_all();
    }
    // The next `count` writes succeed, later ones fail (recoverable); -1: all succeed.
    void fail_writes_after(int count) {
        std::lock_guard<std::mutex> lock(mutex_);
        writes_left_ = count;
    }
    std::string output() {
        std::lock_guard<std::mutex> lock(mutex_);
        return output_;
    }
    bool closed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return closed_;
    }
    // True once the device is closed; false after 10 s.
    bool wait_closed() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return closed_; });
    }
    // True once `count` writes were made; false after 10 s.
    bool wait_writes(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return writes_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string input_;
    size_t read_ = 0;
    bool no_more_input_ = false;
    std::string output_;
    size_t writes_ = 0;
    int writes_left_ = -1;
    bool closed_ = false;
};

class fake_reconnector_t : public io::io_dev_reconnector_t {
public:
    using attempt_t = std::function<boost::shared_ptr<io::io_dev_t>()>;

    // Each Reconnect runs the next queued attempt; with none left it fails unrecoverably.
    void add_attempt(attempt_t attempt) {
        std::lock_guard<std::mutex> lock(mutex_);
        attempts_.push_back(std::move(attempt));
    }
    void add_device(boost::shared_ptr<io::io_dev_t> device) {
        add_attempt([device] { return device; });
    }

    boost::shared_ptr<io::io_dev_t> Reconnect() override {
        attempt_t attempt;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++reconnects_;
            if (attempts_.empty()) {
                throw exc::runtime_exc_t("No more connections.");
            }
            attempt = std::move(attempts_.front());
            attempts_.pop_front();
        }
        return attempt();
    }
    bool IsRecoverable(const std::exception& e) override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++recoverable_questions_;
        return exc::has_trace_event(exc::connection_failure, e);
    }

    int reconnects() {
        std::lock_guard<std::mutex> lock(mutex_);
        return reconnects_;
    }

private:
    std::mutex mutex_;
    std::deque<attempt_t> attempts_;
    int reconnects_ = 0;
    int recoverable_questions_ = 0;
};

inline int connect_to_loopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw recoverable_error("socket failed.");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        throw recoverable_error("Failed to connect to the endpoint.");
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    return fd;
}

// The client side: dials the port again.
class dialing_reconnector_t : public io::io_dev_reconnector_t {
public:
    explicit dialing_reconnector_t(int port) : port_(port) {}
    boost::shared_ptr<io::io_dev_t> Reconnect() override {
        return boost::make_shared<tcp_stream_dev_t>(connect_to_loopback(port_));
    }
    bool IsRecoverable(const std::exception& e) override {
        return exc::has_trace_event(exc::connection_failure, e);
    }

private:
    const int port_;
};

// The server side: the next socket the listener accepts, waiting up to `wait_ms`.
class accepting_reconnector_t : public io::io_dev_reconnector_t {
public:
    accepting_reconnector_t(int listen_fd, int wait_ms) : listen_fd_(listen_fd), wait_ms_(wait_ms) {}
    boost::shared_ptr<io::io_dev_t> Reconnect() override {
        pollfd ready{listen_fd_, POLLIN, 0};
        if (::poll(&ready, 1, wait_ms_) <= 0) {
            throw recoverable_error("No connection was attached.");
        }
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            throw recoverable_error("Cannot accept socket");
        }
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        return boost::make_shared<tcp_stream_dev_t>(fd);
    }
    bool IsRecoverable(const std::exception& e) override {
        return exc::has_trace_event(exc::connection_failure, e);
    }

private:
    const int listen_fd_;
    const int wait_ms_;
};

// A packet from `allocator` of `type` and `serial` carrying `bytes`.
inline alglib::reconnect::packet_ref_t make_packet(alglib::reconnect::packet_mem_allocator_t& allocator,
                                                   int type, uint64_t serial,
                                                   const std::string& bytes = std::string()) {
    alglib::reconnect::packet_ref_t p = allocator.allocate(bytes.size());
    alglib::reconnect::set_packet_type(p, type);
    alglib::reconnect::set_payload_size(p, bytes.size());
    alglib::reconnect::set_packet_serial(p, serial);
    std::copy(bytes.begin(), bytes.end(), alglib::reconnect::payload(p));
    return p;
}

struct wire_packet_t {
    int type = 0;
    uint64_t serial = 0;
    std::string payload;
};

inline uint64_t le_value(const std::string& bytes, size_t at, size_t width) {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) {
        value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

// The packets in `bytes` from `start` on; a truncated last packet is left out.
inline std::vector<wire_packet_t> parse_packets(const std::string& bytes, size_t start = 0) {
    std::vector<wire_packet_t> packets;
    size_t at = start;
    while (at + 13 <= bytes.size()) {
        const uint64_t size = le_value(bytes, at + 1, 4);
        if (at + 13 + size > bytes.size()) {
            break;
        }
        packets.push_back(
            {static_cast<signed char>(bytes[at]), le_value(bytes, at + 5, 8), bytes.substr(at + 13, size)});
        at += 13 + size;
    }
    return packets;
}

inline std::string le_bytes(uint64_t value, size_t width) {
    std::string bytes;
    for (size_t i = 0; i < width; ++i) {
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return bytes;
}

// Status "recoverable, not force-closed", the positive acknowledge, then `last_received`.
inline std::string handshake_answer(uint64_t last_received) {
    return le_bytes(1, 4) + le_bytes(0, 4) + le_bytes(0xFFFFFFFF, 4) + le_bytes(last_received, 8);
}

// The 20 bytes a side writes in a successful handshake: its status, its acknowledge, its serial.
constexpr size_t kHandshakeBytes = 20;

}  // namespace test_support
