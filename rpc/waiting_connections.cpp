/*
 * Keeps accepted sockets in order of arrival until a caller takes them on or they are closed.
 * arrive() applies the bounds and add() does not; poll() then marks those whose first bytes came,
 * and settle() ends the trials of those let in above the bounds. The list, the index by
 * descriptor, the counts per address and the three counters describe the same entries, so an entry
 * leaves through remove() alone, which updates them all. No lock is taken here: calls must not
 * overlap.
 */
#include "rpc/waiting_connections.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include "CommonLib/threads/errno_exc.h"
#include "network/socket_ip.h"

namespace kavorrpc {

namespace {

// A connection given up on: reset, no orderly end and no time-wait state.
void reset_and_close(int fd) {
    if (fd < 0) {
        return;
    }
    const ::linger option{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    ::close(fd);
}

}  // namespace

waiting_connections_t::waiting_connections_t() : waiting_connections_t(bounds_t()) {}

waiting_connections_t::waiting_connections_t(bounds_t bounds)
    : bounds_(bounds), epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
    if (epoll_ < 0) {
        throw posix::errno_exc_t("epoll_create1 failed for the waiting connections", errno);
    }
}

waiting_connections_t::~waiting_connections_t() {
    // The entries go first, as drop() still needs the epoll descriptor.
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
    // The peer is read before Detach(); from then on the entry owns the descriptor, until take()
    // hands it out or drop() closes it.
    entry.peer = accepted.GetPeerAddress();
    entry.fd = accepted.Detach();
    entry.source = source;
    entry.since = clock_t::now();
    entry.sent = sent;
    // Appending keeps the list sorted by `since`, which lets close_waited() and make_room() stop
    // at the first entry that is too young.
    entries_.push_back(std::move(entry));
    const iterator it = std::prev(entries_.end());
    // The index stores iterators, so entries_ has to be a container whose iterators survive
    // changes elsewhere in it.
    by_fd_[it->fd] = it;
    ++per_source_[it->source];
    sent_ += it->sent ? 1 : 0;
    if (!it->sent) {
        // One report, once bytes have come or the peer has gone.
        epoll_event event{};
        // The bytes stay unread in the socket, so without EPOLLONESHOT every later poll() would
        // report it again and count it in sent_ twice.
        event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
        event.data.fd = it->fd;
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, it->fd, &event) != 0) {
            it->sent = true;  // unwatched: it is taken on as one that has sent, and finds out there
            ++sent_;
        }
    }
}

// Never blocks, as the time-out is 0. A full batch may mean that more are ready, so it asks again:
// 300 reports come as 256, then 44. A failed wait gives -1, which handles nothing and ends the
// loop.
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
            // Peeking leaves the byte for whoever takes the connection on. A peer that sent and
            // then closed still counts as one that has sent, since its bytes are read before the
            // end shows.
            if ((events[i].events & EPOLLIN) != 0 && ::recv(it->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0) {
                it->sent = true;
                ++sent_;
                sent_on_trial_ += it->on_trial ? 1 : 0;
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

// Takes every kind alike: idle, sent or on trial.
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

// Works in two steps per address. With 3 taken on, a share of 4 and `most` 2, five waiting as
// idle, sent, sent, idle, sent first lose both idle ones (3 + 3 is still over 4, but only sent
// ones are left), then the newest, and two remain.
size_t waiting_connections_t::close_beyond_share(size_t share, size_t most, int idle_ms,
                                                 const std::function<size_t(const std::string&)>& taken) {
    // Collected beforehand with copied names, because drop() erases an address from per_source_
    // when its last connection goes.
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
                // Back to the entry after the closed one, so that the next step down lands on the
                // one before it.
                it = next;
                ++closed;
            }
        }
    }
    return closed;
}

// Idle ones on trial count as idle here. False means that nothing was waiting.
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

bool waiting_connections_t::full(bool sent) const {
    if (bounds_.all == 0) {
        return false;
    }
    // Those on trial are outside both bounds. With bounds of 3 in all and 2 idle, two idle ones
    // and one on trial give `within` 2 and `idle` 2: full for another idle one, but not for one
    // that has sent.
    const size_t within = entries_.size() - on_trial_;
    const size_t idle = within - (sent_ - sent_on_trial_);
    return within >= bounds_.all || (!sent && idle >= bounds_.idle);
}

// Closes one entry that is not on trial and returns its peer, or nothing when none may go. The
// idle one is chosen by age alone, whatever its address; `stalls` matters just for the fallback
// among those that have sent, which needs no minimum age and is open only to a connection that has
// sent itself.
std::optional<std::string> waiting_connections_t::make_room(bool sent, const stalls_t& stalls,
                                                            const std::string& by) {
    const auto had_moment = clock_t::now() - std::chrono::milliseconds(bounds_.fair_ms);
    auto victim = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end() && it->since <= had_moment; ++it) {
        if (!it->sent && !it->on_trial) {
            victim = it;
            break;
        }
    }
    if (sent && victim == entries_.end()) {
        victim = oldest_of_stalling(stalls, by, [](const entry_t& e) { return e.sent && !e.on_trial; });
    }
    if (victim == entries_.end()) {
        return std::nullopt;
    }
    // Copied out first, as drop() destroys the entry.
    std::string peer = victim->peer;
    drop(victim);
    return peer;
}

std::optional<std::string> waiting_connections_t::close_oldest_on_trial(const stalls_t& stalls,
                                                                        const std::string& by) {
    auto victim = entries_.end();
    if (stalls && !stalls(by)) {
        // For a client's, one of a stalling address goes first, sent or not.
        victim = std::find_if(entries_.begin(), entries_.end(),
                              [&](const entry_t& e) { return e.on_trial && stalls(e.source); });
    }
    if (victim == entries_.end()) {
        // One on trial that has sent is passed over here: settle() will find it a place or close
        // it.
        victim = oldest_of_stalling(stalls, by, [](const entry_t& e) { return e.on_trial && !e.sent; });
    }
    if (victim == entries_.end()) {
        return std::nullopt;
    }
    std::string peer = victim->peer;
    drop(victim);
    return peer;
}

// Returns the first match from a stalling address, else the oldest match, unless `by` stalls too.
// If A goes on and B stalls, A's older entry is only remembered and B's is returned; with A's
// alone, a stalling `by` gets end() and a `by` that goes on gets A's. Without `stalls` the first
// match goes.
template <typename Kind>
waiting_connections_t::iterator waiting_connections_t::oldest_of_stalling(const stalls_t& stalls,
                                                                          const std::string& by, Kind kind) {
    auto oldest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (!kind(*it)) {
            continue;
        }
        if (!stalls || stalls(it->source)) {
            return it;
        }
        if (oldest == entries_.end()) {
            oldest = it;
        }
    }
    // Only those of addresses whose connections go on: one of a stalling address gives way itself.
    return stalls && stalls(by) ? entries_.end() : oldest;
}

// Tries in turn a free place, the place of one not on trial, a free place on trial, and the place
// of one on trial; failing all, the new connection is reset. One that has sent skips both trial
// steps. `made_room_for` is written only when another connection was closed.
waiting_connections_t::arrival_t waiting_connections_t::arrive(api::CSocketIP& accepted,
                                                               const std::string& source, bool sent,
                                                               std::string* made_room_for,
                                                               const stalls_t& stalls) {
    arrival_t arrival = arrival_t::kWaits;
    if (full(sent)) {
        if (std::optional<std::string> peer = make_room(sent, stalls, source)) {
            arrival = arrival_t::kMadeRoom;
            if (made_room_for != nullptr) {
                *made_room_for = std::move(*peer);
            }
        } else if (!sent && on_trial_ < bounds_.on_trial) {
            arrival = arrival_t::kOnTrial;
        } else if (std::optional<std::string> peer =
                       sent ? std::nullopt : close_oldest_on_trial(stalls, source)) {
            arrival = arrival_t::kOnTrialInPlace;
            if (made_room_for != nullptr) {
                *made_room_for = std::move(*peer);
            }
        } else {
            reset_and_close(accepted.Detach());
            return arrival_t::kClosed;
        }
    }
    // Added after room was made, so the new connection cannot be picked as its own victim.
    add(accepted, source, sent);
    if (arrival == arrival_t::kOnTrial || arrival == arrival_t::kOnTrialInPlace) {
        entries_.back().on_trial = true;
        ++on_trial_;
        // add() may have marked it as sent when it could not be watched, so the flag is read back
        // from the entry.
        sent_on_trial_ += entries_.back().sent ? 1 : 0;
    }
    return arrival;
}

// Ends the trial of each one that has sent or run out of time: it joins those within the bounds if
// there is a place or make_room() frees one, and is closed otherwise. Even an idle one whose time
// is over stays if an idle place has become free.
waiting_connections_t::settled_t waiting_connections_t::settle(const stalls_t& stalls) {
    settled_t settled;
    if (on_trial_ == 0) {
        return settled;
    }
    const auto now = clock_t::now();
    const auto trial_over = now - std::chrono::milliseconds(bounds_.trial_ms);
    // An address whose connections go on: its new one has its fair moment to send.
    const auto moment_over = now - std::chrono::milliseconds(std::max(bounds_.trial_ms, bounds_.fair_ms));
    for (auto it = entries_.begin(); it != entries_.end() && on_trial_ != 0;) {
        const auto next = std::next(it);
        // With a trial of 0 ms and a fair moment of 600000 ms, a stalling address's trial is over
        // at once while another's goes on for ten minutes.
        const bool over = it->since <= (!stalls || stalls(it->source) ? trial_over : moment_over);
        if (it->on_trial && (it->sent || over)) {
            // Room is made while it is still on trial, so that it does not make room for itself.
            const bool needs_room = full(it->sent);
            if (needs_room && !make_room(it->sent, stalls, it->source)) {
                drop(it);
                ++settled.closed_on_trial;
            } else {
                settled.made_room += needs_room ? 1 : 0;
                it->on_trial = false;
                --on_trial_;
                sent_on_trial_ -= it->sent ? 1 : 0;
            }
            // Starting over ends, since each round takes exactly one entry off trial: make_room()
            // closes none of those.
            it = entries_.begin();  // make_room may have closed `next`
            continue;
        }
        it = next;
    }
    return settled;
}

// The caller now owns the descriptor and must close it; `it` is no longer valid.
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
    // The counters are lowered by the entry's current flags, so a flag must never change without
    // its counter.
    sent_ -= it->sent ? 1 : 0;
    on_trial_ -= it->on_trial ? 1 : 0;
    sent_on_trial_ -= it->on_trial && it->sent ? 1 : 0;
    const auto count = per_source_.find(it->source);
    if (count != per_source_.end() && --count->second == 0) {
        // Zero counts are erased, so the map holds only addresses with a connection waiting.
        per_source_.erase(count);
    }
    entries_.erase(it);
}

// Deregisters before closing: once closed, the number can be given to a new socket.
void waiting_connections_t::drop(iterator it) {
    const int fd = it->fd;
    remove(it);
    reset_and_close(fd);
}

// A limit of 256 gives 512 in all, 256 idle and 64 on trial; a limit of 2 still gives one on
// trial, where 2 / 4 would be 0. With no positive limit the default bounds are returned.
waiting_connections_t::bounds_t waiting_bounds(const session_start_limits_t& limits) {
    waiting_connections_t::bounds_t bounds;
    if (limits.max_pending > 0) {
        const size_t bound = static_cast<size_t>(limits.max_pending);
        bounds.all = 2 * bound;
        bounds.idle = bound;
        bounds.on_trial = std::max<size_t>(1, bound / 4);
        bounds.fair_ms = kFairMomentMs;
        bounds.trial_ms = kTrialMs;
    }
    return bounds;
}

size_t most_waiting(const session_start_limits_t& limits) {
    const waiting_connections_t::bounds_t bounds = waiting_bounds(limits);
    // The idle bound is not added, as idle ones are part of `all`: 512 + 64 = 576 for a limit of
    // 256.
    return bounds.all + bounds.on_trial;
}

}  // namespace kavorrpc
