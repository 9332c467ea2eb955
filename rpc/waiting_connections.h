// kavorrpc::waiting_connections_t: the connections the kRPC server has accepted and not taken on
// yet (no processor, no thread), one descriptor each. The server thread moves every accepted
// socket here at once, so the accept queue stays short and the listener keeps the kernel's backlog
// drained however many connections a flood holds; it takes on from here the connections that have
// sent bytes first, and closes the ones that wait beyond their address's share or past the start's
// time-out, or while the process's descriptors are within their reserve (krpc_server.h).
//
// How many wait is bounded (bounds_t; the kRPC server ties them to MaxPendingSessionCount): at most
// `all` in all, of which at most `idle` have sent nothing. A new connection that finds no room
// takes the place of the oldest idle one that has waited `fair_ms` (a connection has a fair moment
// to send before it is given up on); with none of those, one that has sent takes the place of the
// oldest that has sent, and one that has sent nothing waits on trial beyond the bound (at most
// `on_trial` of them): settle() closes it once it has waited `trial_ms` without sending, unless an
// idle one has had its fair moment meanwhile, and lets it wait within the bound once it has sent.
// With as many on trial as may be, the oldest on trial that has not sent is closed for the new
// idle one (a flood shortens the trials, and a client's is never skipped), and when all of them
// have sent the new one is closed at once. The trial weighs what the connections of each address
// did (`stalls`, from the server): one from an address whose connections have stalled (taken on
// and quiet for a fair moment, or idle that long) has the short trial and goes first for a new
// one; one from an address whose connections all go on, a client's beside a flood from other
// addresses, has its fair moment (`fair_ms`) as its trial and goes only when no stalling
// address's connection is on trial. Room among those that have sent is made alike: the oldest of
// a stalling address goes first. A new one from a stalling address never closes another
// address's: where only those could go, it is closed itself; a client's new one closes a stalling
// address's on trial even once that has sent. So a client whose first bytes come
// late, its thread slow to be scheduled, is not closed for a flood's connections that stall, on
// trial or once it has sent. So what waits stays within
// `all` + `on_trial` descriptors however fast a flood reconnects, the listener's backlog stays
// drained, and a client that sends as soon as it has connected is not closed for being accepted a
// moment before its bytes came:
//
//   kavorrpc::waiting_connections_t waiting;
//   waiting.add(*accepted, "10.0.0.1");       // the socket object lets its descriptor go
//   waiting.poll();                           // which have sent, which peers have gone
//   for (auto it = waiting.begin(); ...) if (...) processor = take_on(waiting.take(it), it->peer);
//
// A connection that is closed here is reset (SO_LINGER 0): the peer gets no orderly end, the
// server keeps no time-wait state for it. Its peer's own close is noticed by poll, which drops it.
//
// Threads: the server thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "rpc/session_admission.h"
#include "rpc/session_start.h"

namespace api {
class CSocketIP;
}  // namespace api

namespace kavorrpc {

class waiting_connections_t {
public:
    using clock_t = session_start_t::clock_t;

    struct entry_t {
        int fd = -1;
        std::string peer;    // the socket's peer text ("remote: ...")
        std::string source;  // its address without the port; "" when unknown
        clock_t::time_point since;
        bool sent = false;      // bytes of it have come
        bool on_trial = false;  // beyond the bound, until settle()
    };
    using entries_t = std::list<entry_t>;  // oldest first
    using iterator = entries_t::iterator;
    // Whether the connections of the address `source` have stalled (see above); empty: every
    // address's have.
    using stalls_t = std::function<bool(const std::string& source)>;

    // How many may wait (see above); `all` 0: no bound.
    struct bounds_t {
        size_t all = 0;
        size_t idle = 0;
        size_t on_trial = 0;
        int fair_ms = 0;
        int trial_ms = 0;
    };
    // What became of a new connection (arrive).
    // kOnTrialInPlace: on trial in the place of the oldest on trial, which was closed.
    enum class arrival_t { kWaits, kMadeRoom, kOnTrial, kOnTrialInPlace, kClosed };

    // Its epoll set; a failure to make it is thrown (posix::errno_exc_t).
    explicit waiting_connections_t(bounds_t bounds);
    waiting_connections_t();
    // Closes every connection that still waits.
    ~waiting_connections_t();
    waiting_connections_t(const waiting_connections_t&) = delete;
    waiting_connections_t& operator=(const waiting_connections_t&) = delete;

    // Takes the accepted socket's descriptor (the object is emptied; its cancellation pipe closes
    // with it), waiting since now, with `sent` when its bytes are there already.
    void add(api::CSocketIP& accepted, const std::string& source, bool sent);
    // Marks the connections whose bytes have come as sent, and drops those whose peer has closed;
    // how many it dropped.
    size_t poll();
    // Closes those that have waited `ms` or more (none when 0 or less); how many.
    size_t close_waited(int ms);
    // For each address whose waiting connections and the `taken(address)` it has taken on are more
    // than `share`, closes its oldest idle waiting ones that have waited `idle_ms` or more until
    // they are not; then, while more than `most` of its connections wait, its newest. How many.
    size_t close_beyond_share(size_t share, size_t most, int idle_ms,
                              const std::function<size_t(const std::string&)>& taken);
    // Closes the oldest idle one, else the oldest; false when none waits.
    bool close_oldest();
    // The accepted socket waits as the bounds let it (see above), or is reset and closed at once
    // (the object is emptied either way); `made_room_for` gets the peer of the one closed for it.
    arrival_t arrive(api::CSocketIP& accepted, const std::string& source, bool sent,
                     std::string* made_room_for, const stalls_t& stalls = stalls_t());
    // Those on trial that have sent wait within the bound (the oldest idle one that has had its
    // fair moment, else the oldest that has sent, makes room); those that have waited their trial
    // without sending (`trial_ms`, or `fair_ms` for an address whose connections do not stall)
    // take the place of an idle one that has had its fair moment, or are closed.
    // How many were closed: for those on trial, and to make room.
    struct settled_t {
        size_t closed_on_trial = 0;
        size_t made_room = 0;
    };
    settled_t settle(const stalls_t& stalls = stalls_t());

    // The connection leaves: its descriptor is the caller's.
    int take(iterator it);
    // The connection is closed at once.
    void close(iterator it);
    // Every waiting connection is closed.
    void close_all();

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    size_t size() const { return entries_.size(); }
    // How many of them have sent; how many wait on trial.
    size_t sent() const { return sent_; }
    size_t on_trial() const { return on_trial_; }
    bool empty() const { return entries_.empty(); }
    // How many wait from `source`.
    size_t from(const std::string& source) const;

private:
    // Leaves the epoll set and the counts; the descriptor stays open.
    void remove(iterator it);
    // Resets and closes the descriptor; removes the entry.
    void drop(iterator it);
    // Whether a connection that has `sent` or not finds no room within the bound.
    bool full(bool sent) const;
    // Closes the oldest idle one within the bound that has waited fair_ms, else, for `sent`, the
    // oldest one within the bound that has sent (oldest_of_stalling, for a new one from `by`); its
    // peer, none when none was closed.
    std::optional<std::string> make_room(bool sent, const stalls_t& stalls, const std::string& by);
    // Closes the oldest one on trial that has not sent (oldest_of_stalling, for a new one from
    // `by`); its peer, none when none was closed.
    std::optional<std::string> close_oldest_on_trial(const stalls_t& stalls, const std::string& by);
    // The oldest entry of `kind` of an address that stalls; with none, the oldest of `kind`, unless
    // `by` stalls (it gives way itself: end()).
    template <typename Kind>
    iterator oldest_of_stalling(const stalls_t& stalls, const std::string& by, Kind kind);

    const bounds_t bounds_;
    int epoll_ = -1;
    entries_t entries_;
    std::unordered_map<int, iterator> by_fd_;
    std::map<std::string, size_t> per_source_;
    size_t sent_ = 0;
    size_t on_trial_ = 0;       // of entries_
    size_t sent_on_trial_ = 0;  // of them, those that have sent
};

// How long a new connection that found no room may wait on trial for its first bytes.
constexpr int kTrialMs = 20;

// The bounds of the kRPC server's waiting connections: as many idle ones as the bound on the
// unstarted connections (MaxPendingSessionCount), twice that in all, and a quarter of it more on
// trial for kTrialMs; an idle one keeps its place for kFairMomentMs. No bound without that bound.
waiting_connections_t::bounds_t waiting_bounds(const session_start_limits_t& limits);
// The most that may wait under those bounds.
size_t most_waiting(const session_start_limits_t& limits);

}  // namespace kavorrpc
