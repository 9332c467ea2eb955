#include "rpc/waiting_connections.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include "CommonLib/threads/errno_exc.h"
#include "network/socket_ip.h"

namespace kavorrpc {

waiting_connections_t::waiting_connections_t() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
    if (epoll_ < 0) {
        throw posix::errno_exc_t("epoll_create1 failed for the waiting connections", errno);
    }
}

waiting_connections_t::~waiting_connections_t() {
    close_all();
    ::close(epoll_);
}

void waiting_connections_t::close_all() {
    while (!entries_.empty()) {
        drop(entries_.begin());
    }
}

void waiting_connections_t::add(api::CSocketIP& accepted, const std::string& source, bool sent) {
    entry_t entry;
    entry.peer = accepted.GetPeerAddress();
    entry.fd = accepted.Detach();
    entry.source = source;
    entry.since = clock_t::now();
    entry.sent = sent;
    entries_.push_back(std::move(entry));
    const iterator it = std::prev(entries_.end());
    by_fd_[it->fd] = it;
    ++per_source_[it->source];
    sent_ += it->sent ? 1 : 0;
    if (!it->sent) {
        // One report, once bytes have come or the peer has gone.
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
        event.data.fd = it->fd;
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, it->fd, &event) != 0) {
            it->sent = true;  // unwatched: it is taken on as one that has sent, and finds out there
            ++sent_;
        }
    }
}

size_t waiting_connections_t::poll() {
    epoll_event events[256];
    size_t dropped = 0;
    for (;;) {
        const int ready = ::epoll_wait(epoll_, events, static_cast<int>(std::size(events)), 0);
        for (int i = 0; i < ready; ++i) {
            const auto found = by_fd_.find(events[i].data.fd);
            if (found == by_fd_.end()) {
                continue;
            }
            const iterator it = found->second;
            char byte = 0;
            if ((events[i].events & EPOLLIN) != 0 && ::recv(it->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0) {
                it->sent = true;
                ++sent_;
            } else {
                drop(it);  // closed or reset before it sent anything
                ++dropped;
            }
        }
        if (ready < static_cast<int>(std::size(events))) {
            return dropped;
        }
    }
}

size_t waiting_connections_t::close_waited(int ms) {
    if (ms <= 0) {
        return 0;
    }
    const auto before = clock_t::now() - std::chrono::milliseconds(ms);
    size_t closed = 0;
    while (!entries_.empty() && entries_.front().since <= before) {
        drop(entries_.begin());
        ++closed;
    }
    return closed;
}

size_t waiting_connections_t::close_beyond_share(size_t share, size_t most, int idle_ms,
                                                 const std::function<size_t(const std::string&)>& taken) {
    std::vector<std::pair<std::string, size_t>> over;  // and what each has taken on
    for (const auto& count : per_source_) {
        const size_t held = taken(count.first);
        if (held + count.second > share || count.second > most) {
            over.emplace_back(count.first, held);
        }
    }
    const auto idle_before = clock_t::now() - std::chrono::milliseconds(idle_ms);
    size_t closed = 0;
    for (const auto& entry : over) {
        const std::string& source = entry.first;
        // Its oldest idle ones that have had their moment, while it holds more than its share.
        for (auto it = entries_.begin();
             it != entries_.end() && it->since <= idle_before && entry.second + from(source) > share;) {
            const auto next = std::next(it);
            if (!it->sent && it->source == source) {
                drop(it);
                ++closed;
            }
            it = next;
        }
        // Its newest, while more than `most` wait: the others are taken on in the order they came.
        for (auto it = entries_.end(); it != entries_.begin() && from(source) > most;) {
            --it;
            if (it->source == source) {
                const auto next = std::next(it);
                drop(it);
                it = next;
                ++closed;
            }
        }
    }
    return closed;
}

bool waiting_connections_t::close_oldest() {
    if (entries_.empty()) {
        return false;
    }
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (!it->sent) {
            drop(it);
            return true;
        }
    }
    drop(entries_.begin());
    return true;
}

int waiting_connections_t::take(iterator it) {
    const int fd = it->fd;
    remove(it);
    return fd;
}

void waiting_connections_t::close(iterator it) {
    drop(it);
}

size_t waiting_connections_t::from(const std::string& source) const {
    const auto found = per_source_.find(source);
    return found == per_source_.end() ? 0 : found->second;
}

void waiting_connections_t::remove(iterator it) {
    // Watched or not (a report disarms it): no descriptor leaves the set while still in it.
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, it->fd, nullptr);
    by_fd_.erase(it->fd);
    sent_ -= it->sent ? 1 : 0;
    const auto count = per_source_.find(it->source);
    if (count != per_source_.end() && --count->second == 0) {
        per_source_.erase(count);
    }
    entries_.erase(it);
}

void waiting_connections_t::drop(iterator it) {
    const int fd = it->fd;
    remove(it);
    // A connection given up on: reset, no orderly end and no time-wait state.
    const ::linger option{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    ::close(fd);
}

}  // namespace kavorrpc
