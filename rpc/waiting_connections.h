// kavorrpc::waiting_connections_t: the connections the kRPC server has accepted and not taken on
// yet (no processor, no thread), one descriptor each. The server thread moves every accepted
// socket here at once, so the accept queue stays short and the listener keeps the kernel's backlog
// drained however many connections a flood holds; it takes on from here the connections that have
// sent bytes first, and closes the ones that wait beyond their address's share or past the start's
// time-out, or while the process's descriptors are within their reserve (krpc_server.h):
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
#include <string>
#include <unordered_map>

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
        bool sent = false;  // bytes of it have come
    };
    using entries_t = std::list<entry_t>;  // oldest first
    using iterator = entries_t::iterator;

    // Its epoll set; a failure to make it is thrown (posix::errno_exc_t).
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

    // The connection leaves: its descriptor is the caller's.
    int take(iterator it);
    // The connection is closed at once.
    void close(iterator it);
    // Every waiting connection is closed.
    void close_all();

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    size_t size() const { return entries_.size(); }
    // How many of them have sent.
    size_t sent() const { return sent_; }
    bool empty() const { return entries_.empty(); }
    // How many wait from `source`.
    size_t from(const std::string& source) const;

private:
    // Leaves the epoll set and the counts; the descriptor stays open.
    void remove(iterator it);
    // Resets and closes the descriptor; removes the entry.
    void drop(iterator it);

    int epoll_ = -1;
    entries_t entries_;
    std::unordered_map<int, iterator> by_fd_;
    std::map<std::string, size_t> per_source_;
    size_t sent_ = 0;
};

}  // namespace kavorrpc
