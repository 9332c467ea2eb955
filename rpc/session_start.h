// kavorrpc::session_start_t: the start of one accepted connection, from the accept until its
// session has read its first command, bounded as a whole by one deadline; and the bounds of the
// kRPC server on connections that have not started (session_start_limits_t). A peer that
// connects and then stalls anywhere before its first command (the session type, the connection
// header, the reserved value, the reconnect options, the session's authentication and TLS
// handshake, the first command's frames) costs the server a thread and descriptors only until
// the deadline.
//
// The client processor owns one per connection and makes it the current start of its thread;
// the session factory and the session, which run on that thread, name their steps and say when
// the session has started through the free functions below, without knowing the processor:
//
//   kavorrpc::note_session_start_step("TLS handshake");   // in the session factory
//   kavorrpc::defer_session_start();                     // in the session's constructor
//   ...
//   kavorrpc::session_started();                         // once the first command is read
//
// A session that does not defer its start has started when it begins to run. Outside a client
// processor's thread, or once the start has ended, the functions do nothing.
//
// Progress: each step, and each transfer its processor or the server thread sees, marks the
// connection's last progress; the server measures how long a connection has been quiet from it
// (session_admission.h).
//
// Threads: the connection's thread names steps and ends the start; the server thread reads the
// step and the state and may expire the start; either marks progress. End and expiry race through
// one atomic state: exactly one of them wins.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace kavorrpc {

// How long a connection may take to start its session, how many connections may be starting at
// once, how many of them one source address may hold lingering (quiet a second) or at the bound,
// and how many descriptors the process keeps for what has started; a new connection makes room by
// displacing an older one (session_admission.h).
struct session_start_limits_t {
    static constexpr int32_t kDefaultTimeoutMs = 60000;
    static constexpr int32_t kDefaultMaxPending = 256;
    // An eighth of the default bound: one address cannot fill it, and a client from an address
    // that floods still finds room among that address's own connections.
    static constexpr int32_t kDefaultMaxPendingPerSource = 32;
    // Room for some hundred sessions besides the database and the agents' pipes; far below the
    // limit of a service process, and a quarter of it at most.
    static constexpr int32_t kDefaultDescriptorReserve = 512;

    // From the accept until the session's first command has been read; 0 or less: no limit.
    int32_t timeout_ms = kDefaultTimeoutMs;
    // Connections that have not started a session yet; 0 or less: no bound (and no share).
    int32_t max_pending = kDefaultMaxPending;
    // Of those, lingering ones from one source address, and its share at the bound; 0 or less,
    // or above max_pending: max_pending.
    int32_t max_pending_per_source = kDefaultMaxPendingPerSource;
    // How many of the process's descriptors (RLIMIT_NOFILE) the server keeps free for what has
    // started: it takes no connection on, and lets none wait, that would leave fewer, and while
    // fewer are free it closes the oldest waiting ones and sheds the quietest unstarted one
    // (krpc_server.h). At most a quarter of the limit; 0 or less: none.
    int32_t descriptor_reserve = kDefaultDescriptorReserve;
};

class session_start_t {
public:
    using clock_t = std::chrono::steady_clock;

    // Starting, at the step "session type"; `timeout_ms` of 0 or less never expires.
    explicit session_start_t(int32_t timeout_ms);
    session_start_t(const session_start_t&) = delete;
    session_start_t& operator=(const session_start_t&) = delete;

    // The step the connection waits in: a text that lives as long as the program (a literal).
    // A new step is progress.
    void step(const char* name) {
        step_.store(name);
        progress();
    }
    const char* current_step() const { return step_.load(); }
    // The session will end the start itself (session_started); the connection's thread only.
    void defer() { deferred_ = true; }
    bool deferred() const { return deferred_; }

    // The connection has started; false when the start had expired first. The call that ends it
    // runs the callback of on_started, on its thread.
    bool end();
    // What to do once the connection has started; set before the start can end.
    void on_started(std::function<void()> callback) { on_started_ = std::move(callback); }
    // The deadline has passed: true when the connection was still starting (it is expired now).
    bool expire();
    bool is_starting() const { return state_.load() == kStarting; }
    bool is_expired() const { return state_.load() == kExpired; }
    // When the server took the connection on (this was made), after the accept queue.
    clock_t::time_point accepted() const { return accepted_; }
    // The connection has moved on (bytes came or went, a step was reached); any thread.
    void progress() { progress_.store(clock_t::now().time_since_epoch().count(), std::memory_order_relaxed); }
    // Its last progress; the accept when there was none.
    clock_t::time_point last_progress() const {
        return clock_t::time_point(clock_t::duration(progress_.load(std::memory_order_relaxed)));
    }
    // Whether the start can expire, and when.
    bool has_deadline() const { return timeout_ms_ > 0; }
    clock_t::time_point deadline() const { return deadline_; }
    int32_t timeout_ms() const { return timeout_ms_; }

    // Makes `start` the calling thread's current start for the scope's length.
    class scope_t {
    public:
        explicit scope_t(session_start_t& start);
        ~scope_t();
        scope_t(const scope_t&) = delete;
        scope_t& operator=(const scope_t&) = delete;

    private:
        session_start_t* const previous_;
    };

private:
    enum state_t : int { kStarting, kStarted, kExpired };

    const int32_t timeout_ms_;
    const clock_t::time_point accepted_;
    const clock_t::time_point deadline_;
    std::atomic<const char*> step_;
    std::atomic<clock_t::rep> progress_;
    std::atomic<int> state_{kStarting};
    bool deferred_ = false;  // the connection's thread only
    std::function<void()> on_started_;
};

// On the current start of the calling thread, when there is one: the step, the deferral, the end.
void note_session_start_step(const char* step);
void defer_session_start();
void session_started();

}  // namespace kavorrpc
