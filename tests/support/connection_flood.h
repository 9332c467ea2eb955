// Raw loopback connections from a chosen source address, and a flood of them that connects from
// many addresses, sends a greeting (nothing, one byte, a whole header) and then stalls: what the
// command server's tests and the load benchmark throw at the service.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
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

// The loopback addresses 127.0.0.<first> to 127.0.0.<last>.
inline std::vector<std::string> loopback_addresses(int first, int last) {
    std::vector<std::string> addresses;
    for (int i = first; i <= last; ++i) {
        addresses.push_back("127.0.0." + std::to_string(i));
    }
    return addresses;
}

// The process's soft limit on open descriptors, raised to its hard limit when `wanted` is above
// it; what it is then.
inline size_t descriptor_limit(size_t wanted = 0) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    if (wanted > limit.rlim_cur && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = wanted < limit.rlim_max ? wanted : limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    return static_cast<size_t>(limit.rlim_cur);
}

// What a flood does: how many connections it holds from which addresses, what each sends as soon
// as it is made, and when it stops by itself.
struct flood_plan_t {
    // Connection i comes from sources[i % sources.size()], and so does each one that replaces it.
    std::vector<std::string> sources;
    size_t holding = 0;
    // The bytes of the n-th connection made (from 0); none by default.
    std::function<std::vector<uint8_t>(uint64_t)> greeting;
    uint64_t max_connects = 2000000;
    int max_ms = 120000;
    // Connects under way at once at most: as fast as a peer that waits for its connects, without
    // a burst of thousands that overflows the listener's backlog (a connection whose handshake
    // the kernel then completes with a SYN cookie it has dropped looks open to the flood only).
    size_t connecting = 64;
};

// A peer that holds `holding` connections, each from its own source address, sends each one's
// greeting at once and nothing more, and opens a new one from the same address as fast as it can
// whenever the server closes one (a few connects run in parallel, so a connection the server has
// not accepted yet holds up no other). What the server sends is read and dropped. It stops by itself
// after `max_connects` connections or `max_ms`, whichever comes first.
class connection_flood_t {
public:
    connection_flood_t(uint16_t port, flood_plan_t plan)
        : plan_(std::move(plan)), port_(port), thread_([this] { run(); }) {}
    // Connections that send nothing.
    connection_flood_t(std::vector<std::string> sources, uint16_t port, size_t holding,
                       uint64_t max_connects = 2000000, int max_ms = 120000)
        : connection_flood_t(port, silent_plan(std::move(sources), holding, max_connects, max_ms)) {}
    ~connection_flood_t() { stop(); }
    connection_flood_t(const connection_flood_t&) = delete;
    connection_flood_t& operator=(const connection_flood_t&) = delete;

    // Waits (at most 60 s) until the flood has made `count` connections; false when it ended first.
    bool wait_connects(uint64_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] {
            return connects_ >= count || ended_;
        }) && connects_ >= count;
    }
    // The connections it made so far.
    uint64_t connects() {
        std::lock_guard<std::mutex> lock(mutex_);
        return connects_;
    }
    // The connections it made; it ends.
    uint64_t stop() {
        stop_.store(true);
        if (thread_.joinable()) {
            thread_.join();
        }
        return connects();
    }

private:
    static flood_plan_t silent_plan(std::vector<std::string> sources, size_t holding, uint64_t max_connects,
                                    int max_ms) {
        flood_plan_t plan;
        plan.sources = std::move(sources);
        plan.holding = holding;
        plan.max_connects = max_connects;
        plan.max_ms = max_ms;
        return plan;
    }

    struct slot_t {
        int fd = -1;
        bool connecting = false;
    };

    // A connect under way for the slot, or -1 (nothing to connect with now: try again later).
    int start_connect(size_t slot) const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            return -1;
        }
        // The local port is chosen at the connect, per destination: thousands of connections
        // from one address do not run out of ports at the bind.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, plan_.sources[slot % plan_.sources.size()].c_str(), &local.sin_addr);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port_);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
             errno != EINPROGRESS)) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    void run() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(plan_.max_ms);
        const int poller = ::epoll_create1(EPOLL_CLOEXEC);
        std::vector<slot_t> slots(plan_.holding);
        std::vector<size_t> closed;  // slots to connect again
        for (size_t i = 0; i < slots.size(); ++i) {
            closed.push_back(i);
        }
        std::vector<epoll_event> events(1024);
        uint64_t connects = 0;
        uint64_t started = 0;
        size_t connecting = 0;
        char scratch[4096];
        while (poller >= 0 && !stop_.load() && connects < plan_.max_connects &&
               std::chrono::steady_clock::now() < deadline) {
            std::vector<size_t> later;
            for (const size_t slot : closed) {
                const int fd =
                    started < plan_.max_connects && connecting < plan_.connecting ? start_connect(slot) : -1;
                if (fd < 0) {
                    later.push_back(slot);
                    continue;
                }
                ++started;
                ++connecting;
                slots[slot] = slot_t{fd, true};
                epoll_event event{};
                event.events = EPOLLOUT;
                event.data.u64 = slot;
                ::epoll_ctl(poller, EPOLL_CTL_ADD, fd, &event);
            }
            closed.swap(later);
            const int ready = ::epoll_wait(poller, events.data(), static_cast<int>(events.size()), 5);
            for (int e = 0; e < ready; ++e) {
                const size_t slot = events[static_cast<size_t>(e)].data.u64;
                slot_t& entry = slots[slot];
                bool gone = false;
                if (entry.connecting) {
                    --connecting;
                    int error = 0;
                    socklen_t length = sizeof error;
                    ::getsockopt(entry.fd, SOL_SOCKET, SO_ERROR, &error, &length);
                    gone = error != 0;
                    if (!gone) {
                        entry.connecting = false;
                        if (plan_.greeting) {
                            const std::vector<uint8_t> bytes = plan_.greeting(connects);
                            ::send(entry.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                        }
                        ++connects;
                        epoll_event event{};
                        event.events = EPOLLIN | EPOLLRDHUP;
                        event.data.u64 = slot;
                        ::epoll_ctl(poller, EPOLL_CTL_MOD, entry.fd, &event);
                    }
                } else {
                    // What the server sent is dropped; its close or reset ends the connection.
                    for (;;) {
                        const ssize_t got = ::recv(entry.fd, scratch, sizeof scratch, MSG_DONTWAIT);
                        if (got > 0) {
                            continue;
                        }
                        gone = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
                        break;
                    }
                }
                if (gone) {
                    ::close(entry.fd);  // leaves the poller with it
                    entry = slot_t{};
                    closed.push_back(slot);
                }
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                connects_ = connects;
            }
            changed_.notify_all();
        }
        for (const slot_t& entry : slots) {
            if (entry.fd >= 0) {
                ::close(entry.fd);
            }
        }
        if (poller >= 0) {
            ::close(poller);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        connects_ = connects;
        ended_ = true;
        changed_.notify_all();
    }

    const flood_plan_t plan_;
    const uint16_t port_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t connects_ = 0;  // guarded by mutex_
    bool ended_ = false;     // guarded by mutex_
    std::thread thread_;     // last: it runs on the members above
};

}  // namespace test_support
