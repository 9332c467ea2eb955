// kavorrpc::unstarted_log_t: what the connections that never start a session may write into the
// service's log. Each connection the kRPC server takes on writes a dozen lines before its session
// starts (its accept, its thread, its set-up, its end, its cancellation token and socket), and a
// flood brings hundreds a second that never start: their lines alone would fill the log file and
// rotate every earlier record out of it within a minute. So the log is bounded by rate, not by the
// count of connections:
//
//   const auto held = unstarted_log->admit();        // null: this one logs as it goes
//   ... the connection's records are held (logging::held_records_t) ...
//   held->release();                                  // its session started: written, in order
//   unstarted_log->ended(*held, peer, end_t::kDisplaced);   // it never did: dropped, counted
//   unstarted_log->report();                          // the server thread, every pass
//
// admit() lets kBurst connections log as they go at once, and one more each kRefillMs after that
// (a token bucket): a client that connects now and then, and a burst of them, log as always. The
// records of a connection taken on beyond that are held: written whole once its session starts,
// so no session loses a line, and dropped when it ends without one. The dropped connections are
// counted by how they ended and reported in one warning at most once a second (report), with the
// last one's peer:
//   "The lines of <n> connections that ended before their session started are left out of the
//   log: <n> were closed to make room, <n> did not start within the time-out, <n> were beyond
//   their address's share, <n> met the descriptor reserve, <n> ended otherwise (their peer went,
//   or their set-up failed); the last from '<peer>'."
// So a flood writes about one connection's lines and one warning a second, whatever its rate.
//
// The clock is injectable for tests. Thread-safety: every member may be called from any thread
// (one mutex).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

#include <boost/shared_ptr.hpp>

namespace logging {
class held_records_t;
}  // namespace logging

namespace kavorrpc {

class unstarted_log_t {
public:
    using clock_t = std::chrono::steady_clock;
    using now_t = std::function<clock_t::time_point()>;

    // Connections that log as they go at once (twice an address's share of the unstarted ones: a
    // burst of real clients from one address, which the admission lets in whole, logs whole), and
    // how often one more may.
    static constexpr size_t kBurst = 64;
    static constexpr int kRefillMs = 1000;
    // The least time between two reports.
    static constexpr int kReportMs = 1000;

    // How a connection whose records were held ended.
    enum class end_t { kDisplaced, kExpired, kBeyondShare, kReserve, kOther };

    explicit unstarted_log_t(now_t now = &clock_t::now);
    unstarted_log_t(const unstarted_log_t&) = delete;
    unstarted_log_t& operator=(const unstarted_log_t&) = delete;

    // For a connection being taken on: null when it may log as it goes, else a new holder of its
    // records (of the process log).
    boost::shared_ptr<logging::held_records_t> admit();
    // A connection whose records `held` holds ended before its session started: they are dropped
    // and the connection counted (nothing when it had released them).
    void ended(logging::held_records_t& held, const std::string& peer, end_t end);
    // The warning above, when connections were counted and kReportMs have passed since the last.
    void report();

private:
    const now_t now_;
    std::mutex mutex_;
    double tokens_ = static_cast<double>(kBurst);  // guarded by mutex_
    clock_t::time_point refilled_;                 // guarded by mutex_
    clock_t::time_point next_report_;              // guarded by mutex_
    size_t ended_[5] = {0, 0, 0, 0, 0};            // guarded by mutex_: per end_t
    std::string last_peer_;                        // guarded by mutex_
};

}  // namespace kavorrpc
