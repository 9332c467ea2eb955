// Raw loopback connections from a chosen source address, and a flood of them that sends
// nothing: what the command server's tests and the load benchmark throw at the service.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// A new connection to 127.0.0.1:`port` from the loopback address `source` ("127.0.0.2"), or -1
// with errno set when it cannot be made.
inline int try_connect_loopback_from(const char* source, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// A peer that holds `holding` connections from `sources` (in turn), sends nothing on them and
// opens a new one as fast as it can whenever the server closes one. It stops by itself after
// `max_connects` connections or `max_ms`, whichever comes first.
class connection_flood_t {
public:
    connection_flood_t(std::vector<std::string> sources, uint16_t port, size_t holding,
                       uint64_t max_connects = 2000000, int max_ms = 120000)
        : sources_(std::move(sources)),
          port_(port),
          holding_(holding),
          max_connects_(max_connects),
          max_ms_(max_ms),
          thread_([this] { run(); }) {}
    ~connection_flood_t() { stop(); }
    connection_flood_t(const connection_flood_t&) = delete;
    connection_flood_t& operator=(const connection_flood_t&) = delete;

    // Waits (at most 60 s) until the flood has opened `count` connections; false when it ended first.
    bool wait_connects(uint64_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] {
            return connects_ >= count || ended_;
        }) && connects_ >= count;
    }
    // The connections it opened; it ends.
    uint64_t stop() {
        stop_.store(true);
        if (thread_.joinable()) {
            thread_.join();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        return connects_;
    }

private:
    void run() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms_);
        std::vector<pollfd> open;
        size_t turn = 0;
        uint64_t connects = 0;
        while (!stop_.load() && connects < max_connects_ && std::chrono::steady_clock::now() < deadline) {
            while (open.size() < holding_ && connects < max_connects_) {
                const int fd = try_connect_loopback_from(sources_[turn++ % sources_.size()].c_str(), port_);
                if (fd < 0) {
                    break;  // the backlog is full or the ports ran out: poll and try again
                }
                open.push_back(pollfd{fd, POLLIN, 0});
                ++connects;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                connects_ = connects;
            }
            changed_.notify_all();
            if (::poll(open.data(), open.size(), 5) <= 0) {
                continue;
            }
            // Any readiness on a connection that sent nothing is the server's close.
            for (auto it = open.begin(); it != open.end();) {
                if (it->revents != 0) {
                    ::close(it->fd);
                    it = open.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (const pollfd& entry : open) {
            ::close(entry.fd);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        connects_ = connects;
        ended_ = true;
        changed_.notify_all();
    }

    const std::vector<std::string> sources_;
    const uint16_t port_;
    const size_t holding_;
    const uint64_t max_connects_;
    const int max_ms_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t connects_ = 0;  // guarded by mutex_
    bool ended_ = false;     // guarded by mutex_
    std::thread thread_;     // last: it runs on the members above
};

}  // namespace test_support
