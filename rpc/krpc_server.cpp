#include "rpc/krpc_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/held_records.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/threads/stop_evt.h"
#include "network/net_section.h"
#include "network/network_reconnect_global_state.h"
#include "network/sock_addr.h"
#include "network/socket_ip.h"
#include "rpc/client_processor.h"
#include "rpc/descriptor_budget.h"
#include "rpc/session_admission.h"
#include "rpc/waiting_connections.h"

namespace kavorrpc {

namespace {

constexpr uint64_t kKeepAliveIdleMs = 15000;
constexpr uint64_t kKeepAliveIntervalMs = 2000;
// The longest the server thread waits for a socket before it prunes the finished processors.
constexpr uint32_t kPruneIntervalMs = 1000;
// How often at most the server thread closes lingering connections beyond an address's share: it
// looks at every unstarted connection, so not at each of a flood's thousands of accepts a second.
constexpr std::chrono::milliseconds kLingeringCheckInterval{250};
// The most connections the server thread takes from the accept queue before it makes a pass over
// the waiting ones.
constexpr size_t kMaxTakenPerPass = 1024;
// How often at least the server thread looks at the connections that wait while any does: one
// that sends is taken on within this, beside the connections that come.
constexpr uint32_t kWaitingPollMs = 5;

// A processor and the source address of its peer (the per-address share counts by it).
struct client_t {
    boost::shared_ptr<CClientProcessor> processor;
    std::string source;
};
using processors_t = std::list<client_t>;

// How long the server thread may wait for a socket: at most the prune interval, and no longer
// than until the earliest deadline of a start.
uint32_t wait_ms(const processors_t& processors) {
    uint32_t wait = kPruneIntervalMs;
    const auto now = session_start_t::clock_t::now();
    for (const client_t& client : processors) {
        const session_start_t& start = client.processor->SessionStart();
        if (!start.has_deadline() || !client.processor->IsStarting()) {
            continue;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(start.deadline() - now).count();
        wait = std::min<uint32_t>(wait, left <= 0 ? 0u : static_cast<uint32_t>(left));
    }
    return wait;
}

// The processors whose session has not started.
size_t count_starting(const processors_t& processors) {
    size_t starting = 0;
    for (const client_t& client : processors) {
        starting += client.processor->IsStarting() ? 1 : 0;
    }
    return starting;
}

// Every processor whose start has passed its deadline is expired.
void expire_late_starts(const processors_t& processors) {
    const auto now = session_start_t::clock_t::now();
    for (const client_t& client : processors) {
        const session_start_t& start = client.processor->SessionStart();
        if (start.has_deadline() && start.deadline() <= now && client.processor->IsStarting()) {
            client.processor->ExpireSessionStart();
        }
    }
}

// The address of the socket's peer without its port, an IPv4-mapped IPv6 address as IPv4, so
// that one host counts as one source however it reaches the listener; "" when unknown.
std::string source_address(const api::CSocketIP& socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(socket.descriptor(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        (address.ss_family != AF_INET && address.ss_family != AF_INET6)) {
        return std::string();
    }
    try {
        if (address.ss_family == AF_INET6 &&
            IN6_IS_ADDR_V4MAPPED(&reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr)) {
            address = io::net::FromIPv4MappedSockAddr(address);
        }
        return io::net::SockAddrToString(address);
    } catch (const std::exception&) {
        return std::string();
    }
}

// The connections that have not started a session, oldest first, as the admission rule sees
// them (session_admission.h), each address numbered in the order it first appears. Looking at a
// connection notes its progress.
struct pending_view_t {
    std::vector<CClientProcessor*> starting;
    std::vector<pending_start_t> pending;
    std::vector<std::string> source_of;  // of each in `starting`
    std::map<std::string, size_t> sources;

    pending_view_t(const processors_t& processors, const session_start_limits_t& limits) {
        const auto now = session_start_t::clock_t::now();
        for (const client_t& client : processors) {
            if (!client.processor->IsStarting()) {
                continue;
            }
            const bool idle = client.processor->ObserveStart();
            const int64_t quiet_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                         now - client.processor->SessionStart().last_progress())
                                         .count();
            starting.push_back(client.processor.get());
            source_of.push_back(client.source);
            pending.push_back(
                pending_start_t{source_number(client.source), idle, quiet_ms >= kLingeringAfterMs, quiet_ms});
        }
        // Below the bound only the idle ones linger: a burst of real clients from one address
        // whose set-ups wait on their slow peers keeps its place while there is room.
        if (limits.max_pending <= 0 || pending.size() < static_cast<size_t>(limits.max_pending)) {
            for (pending_start_t& start : pending) {
                start.lingering = start.lingering && start.idle;
            }
        }
    }

    size_t source_number(const std::string& source) {
        return sources.emplace(source, sources.size()).first->second;
    }
    // The connection at `index` is gone.
    void erase(size_t index) {
        starting.erase(starting.begin() + static_cast<std::ptrdiff_t>(index));
        source_of.erase(source_of.begin() + static_cast<std::ptrdiff_t>(index));
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(index));
    }
    // A connection just taken on.
    void add(CClientProcessor* processor, const std::string& source, bool sent) {
        starting.push_back(processor);
        source_of.push_back(source);
        pending.push_back(pending_start_t{source_number(source), !sent, false, 0});
    }
};

// Closes each address's quietest lingering connections beyond its share (session_admission.h).
void close_lingering_beyond_share(const processors_t& processors, const session_start_limits_t& limits) {
    if (limits.max_pending <= 0) {
        return;
    }
    const pending_view_t view(processors, limits);
    for (const admission_t& close : lingering_beyond_share(view.pending, limits)) {
        view.starting[close.victim]->CloseLingeringSessionStart(close.holding, address_share(limits));
    }
}

using take_on_t = std::function<boost::shared_ptr<CClientProcessor>(int descriptor, const std::string& peer)>;

// The connections the server thread has accepted and not taken on (waiting_connections.h), as
// many as their bounds let (waiting_bounds: twice MaxPendingSessionCount, as many idle, and a
// quarter of it more on trial), and a pass over them after each arrival and every kWaitingPollMs
// while any waits:
// - those on trial are settled: let wait once they have sent, or closed (waiting_connections.h);
// - those that have waited past the start's time-out are closed;
// - while the process's descriptors are within their reserve (descriptor_budget.h), the oldest
//   waiting connections are closed until they are not, and when none waits the quietest unstarted
//   one is shed (one each kRecountMs); nothing is taken on that would reach into the reserve;
// - the others are taken on as the admission rule lets them (session_admission.h): those that have
//   sent first, from the addresses that hold the fewest unstarted connections first, then the idle
//   ones in the order they came. An idle one takes another's place only while nothing else waits:
//   under a flood it waits, at a descriptor and no thread, until the bound leaves room. No place is
//   taken while as many displaced connections as the bound have not closed yet;
// - then an address whose unstarted connections, waiting or taken on, are more than its share
//   loses its oldest idle waiting ones that have waited kFairMomentMs, and one that has more than
//   the bound waiting that have sent loses its newest.
// What is closed gets no line each (a flood brings thousands a second): one line at most once a
// second counts them.
class intake_t {
public:
    intake_t(waiting_connections_t& waiting, const session_start_limits_t& limits, take_on_t take_on)
        : limits_(limits),
          take_on_(std::move(take_on)),
          waiting_(waiting),
          budget_(limits.descriptor_reserve) {}

    // The accepted socket waits; it had sent when its bytes are there already. As many wait as the
    // waiting bounds let (waiting_connections.h): what waits stays bounded however fast a flood
    // reconnects, and the listener's backlog stays drained.
    void add(api::CSocketIP& accepted) {
        pollfd entry{accepted.descriptor(), POLLIN, 0};
        const bool sent = ::poll(&entry, 1, 0) > 0;
        closed(waiting_.poll(), nullptr);  // fresh marks, and the room of those gone
        const std::string source = source_address(accepted);
        std::string made_room_for;
        switch (waiting_.arrive(accepted, source, sent, &made_room_for, stalls_)) {
            case waiting_connections_t::arrival_t::kMadeRoom:
                closed(1, &made_room_);
                last_made_room_ = std::move(made_room_for);
                break;
            case waiting_connections_t::arrival_t::kOnTrialInPlace:
                closed(1, &refused_);
                break;
            case waiting_connections_t::arrival_t::kClosed:
                ++refused_;
                return;
            case waiting_connections_t::arrival_t::kWaits:
            case waiting_connections_t::arrival_t::kOnTrial:
                break;
        }
        budget_.opened(1);
    }
    // Whether another accepted connection may wait without reaching into the descriptor reserve.
    bool has_room() { return budget_.allows(1); }

    // How long the server thread may wait for a socket before the next pass: soon while a
    // connection waits, or while the reserve is reached and unstarted ones are shed.
    uint32_t wait_ms(uint32_t otherwise) const {
        if (!waiting_.empty()) {
            return std::min(otherwise, kWaitingPollMs);
        }
        return shedding_ ? std::min<uint32_t>(otherwise, descriptor_budget_t::kRecountMs) : otherwise;
    }

    void pass(processors_t& processors) {
        closed(waiting_.poll(), nullptr);
        find_stalling(processors);
        const waiting_connections_t::settled_t settled = waiting_.settle(stalls_);
        closed(settled.made_room, &made_room_);
        closed(settled.closed_on_trial, nullptr);
        refused_ += settled.closed_on_trial;
        closed(waiting_.close_waited(limits_.timeout_ms), &late_);
        if (!shed_for_reserve(processors)) {
            take_on_what_may(processors);
        }
        close_beyond_share(processors);
        report(processors);
    }

private:
    using iterator = waiting_connections_t::iterator;

    void closed(size_t count, size_t* reason) {
        budget_.closed(count);
        if (reason != nullptr) {
            *reason += count;
        }
    }

    // The addresses whose connections have stalled, for the trials of the waiting ones
    // (waiting_connections.h): an address that has had a connection taken on and quiet for a fair
    // moment, or one waiting idle that long, within the last kStalledMemory. A flood's connections
    // are displaced as soon as they have been quiet that long, so few are seen at it: it is the
    // address's recent past that tells. Only while connections wait.
    void find_stalling(const processors_t& processors) {
        if (waiting_.empty()) {
            return;
        }
        const auto now = session_start_t::clock_t::now();
        const auto moment_ago = now - std::chrono::milliseconds(kFairMomentMs);
        for (const client_t& client : processors) {
            if (client.processor->IsStarting() && !client.processor->IsClosing()) {
                client.processor->ObserveStart();
                if (client.processor->SessionStart().last_progress() <= moment_ago) {
                    note_stalled(client.source, now);
                }
            }
        }
        for (const auto& entry : waiting_) {
            if (!entry.sent && entry.since <= moment_ago) {
                note_stalled(entry.source, now);
            }
        }
        const auto forgotten = now - kStalledMemory;
        for (auto it = stalled_at_.begin(); it != stalled_at_.end();) {
            it = it->second <= forgotten ? stalled_at_.erase(it) : std::next(it);
        }
    }
    // The connection from `source` had stalled at `now`.
    void note_stalled(const std::string& source, session_start_t::clock_t::time_point now) {
        // Bounded however many addresses a flood has: beyond it, the memory starts again.
        if (stalled_at_.size() >= kMaxStalledAddresses && stalled_at_.count(source) == 0) {
            stalled_at_.clear();
        }
        stalled_at_[source] = now;
    }

    // True while the reserve is reached after what was closed for it.
    bool shed_for_reserve(const processors_t& processors) {
        shedding_ = false;
        if (budget_.allows(0)) {
            return false;
        }
        while (!budget_.allows(0) && waiting_.close_oldest()) {
            closed(1, &reserve_);
        }
        if (budget_.allows(0)) {
            return false;
        }
        shedding_ = true;
        const auto now = session_start_t::clock_t::now();
        if (now < next_shed_) {
            return true;
        }
        next_shed_ = now + std::chrono::milliseconds(descriptor_budget_t::kRecountMs);
        const pending_view_t view(processors, limits_);
        const auto quietest = std::max_element(
            view.pending.begin(), view.pending.end(),
            [](const pending_start_t& a, const pending_start_t& b) { return a.quiet_ms < b.quiet_ms; });
        if (quietest != view.pending.end()) {
            view.starting[static_cast<size_t>(quietest - view.pending.begin())]->ShedSessionStart(
                budget_.reserve(), budget_.limit());
        }
        return true;
    }

    // The processor of a waiting connection; false when the reserve does not leave room for it.
    bool take(iterator it, processors_t& processors, pending_view_t* view) {
        // Its socket's cancellation pipe, and its thread's.
        constexpr size_t kTakenOnCost = 4;
        if (!budget_.allows(kTakenOnCost)) {
            return false;
        }
        const std::string peer = it->peer;
        const std::string source = it->source;
        const bool sent = it->sent;
        const int descriptor = waiting_.take(it);
        budget_.opened(kTakenOnCost);
        try {
            processors.push_back(client_t{take_on_(descriptor, peer), source});
            if (view != nullptr) {
                view->add(processors.back().processor.get(), source, sent);
            }
        } catch (const std::exception& e) {
            io::net::net_section().error_with_exception("Failed to process incoming connection.", e);
        }
        return true;
    }

    void take_on_what_may(processors_t& processors) {
        if (waiting_.empty()) {
            return;
        }
        if (limits_.max_pending <= 0) {
            while (!waiting_.empty() && take(waiting_.begin(), processors, nullptr)) {
            }
            return;
        }
        const size_t bound = static_cast<size_t>(limits_.max_pending);
        // At the bound, with others waiting, only those that have sent may be taken on.
        if (waiting_.sent() == 0 && waiting_.size() > 1 && count_starting(processors) >= bound) {
            return;
        }
        pending_view_t view(processors, limits_);
        size_t closing = 0;
        for (const client_t& client : processors) {
            closing += client.processor->IsClosing() ? 1 : 0;
        }
        const auto now = session_start_t::clock_t::now();
        // False when nothing more is taken on in this pass.
        const auto admit = [&](iterator it) {
            const int64_t waited_ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - it->since).count();
            const admission_t admission =
                admit_connection(view.pending, view.source_number(it->source), limits_, it->sent, waited_ms);
            switch (admission.verdict) {
                case admission_t::kAccept:
                    break;
                case admission_t::kWait:
                    return true;
                case admission_t::kRefuse:
                    last_refused_ = it->peer;
                    refused_holding_ = admission.holding;
                    waiting_.close(it);
                    closed(1, &refused_unstarted_);
                    return true;
                case admission_t::kDisplace: {
                    if ((!it->sent && waiting_.size() > 1) || closing >= bound) {
                        return true;
                    }
                    if (!budget_.allows(4)) {
                        return false;
                    }
                    CClientProcessor* const victim = view.starting[admission.victim];
                    note_stalled(view.source_of[admission.victim], now);
                    const std::string by = it->peer;
                    view.erase(admission.victim);
                    ++closing;
                    // The new one first: the message goes with its lines, which it is about.
                    const size_t before = processors.size();
                    const bool taken = take(it, processors, &view);
                    victim->DisplaceSessionStart(by, admission.holding,
                                                 processors.size() > before
                                                     ? processors.back().processor->HeldRecords()
                                                     : boost::shared_ptr<logging::held_records_t>());
                    return taken;
                }
            }
            return take(it, processors, &view);
        };
        std::vector<size_t> unstarted(view.sources.size());  // per source number
        for (const pending_start_t& start : view.pending) {
            ++unstarted[start.source];
        }
        const auto held_by = [&](const std::string& source) {
            const auto found = view.sources.find(source);
            return found == view.sources.end() || found->second >= unstarted.size()
                       ? 0
                       : unstarted[found->second];
        };
        // Those that have sent are mostly the newest: they are taken on as soon as they may.
        std::vector<iterator> sent;
        for (auto it = waiting_.end(); sent.size() < waiting_.sent() && it != waiting_.begin();) {
            --it;
            if (it->sent) {
                sent.push_back(it);
            }
        }
        std::reverse(sent.begin(), sent.end());
        std::stable_sort(sent.begin(), sent.end(),
                         [&](iterator a, iterator b) { return held_by(a->source) < held_by(b->source); });
        for (const iterator it : sent) {
            if (!admit(it)) {
                return;
            }
        }
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            const auto next = std::next(it);
            // Beside others that wait, an idle one only takes a free place.
            if (!it->sent && (view.pending.size() < bound || waiting_.size() == 1) && !admit(it)) {
                return;
            }
            if (view.pending.size() >= bound && waiting_.size() > 1) {
                return;
            }
            it = next;
        }
    }

    void close_beyond_share(const processors_t& processors) {
        const size_t share = address_share(limits_);
        if (share == 0 || waiting_.empty()) {
            return;
        }
        std::map<std::string, size_t> unstarted;
        for (const client_t& client : processors) {
            unstarted[client.source] += client.processor->IsStarting() ? 1 : 0;
        }
        closed(waiting_.close_beyond_share(share, static_cast<size_t>(limits_.max_pending), kFairMomentMs,
                                           [&](const std::string& source) {
                                               const auto found = unstarted.find(source);
                                               return found == unstarted.end() ? 0 : found->second;
                                           }),
               &beyond_);
    }

    void report(const processors_t& processors) {
        const auto now = session_start_t::clock_t::now();
        if (late_ + beyond_ + reserve_ + made_room_ + refused_ + refused_unstarted_ == 0 ||
            now < next_report_) {
            return;
        }
        if (refused_unstarted_ != 0) {
            io::net::net_section().warning(
                "Closed %1 connections that had sent nothing %2 ms after they were accepted, from addresses "
                "that hold their share of the %3 connections that have not started a session yet (the last "
                "from '%4').",
                refused_unstarted_, kFairMomentMs, refused_holding_, last_refused_);
        }
        if (late_ + beyond_ + reserve_ != 0) {
            io::net::net_section().warning(
                "Closed %1 connections that waited to be taken on: %2 waited past the time-out, %3 were "
                "beyond their address's share of %4, %5 met the descriptor reserve (%6 below the limit of "
                "%7); %8 wait, %9 have not started a session yet.",
                late_ + beyond_ + reserve_, late_, beyond_, address_share(limits_), reserve_,
                budget_.reserve(), budget_.limit(), waiting_.size(), count_starting(processors));
        }
        if (made_room_ + refused_ != 0) {
            const waiting_connections_t::bounds_t bounds = waiting_bounds(limits_);
            io::net::net_section().warning(
                "At the bound of %1 connections that wait to be taken on (%2 of them idle, %3 more on trial "
                "for %4 ms): %5 were closed to make room, idle ones that had waited %6 ms before those that "
                "had sent (the last from '%7'), and %8 new ones were closed before they had sent.",
                bounds.all, bounds.idle, bounds.on_trial, bounds.trial_ms, made_room_, bounds.fair_ms,
                last_made_room_, refused_);
        }
        late_ = 0;
        beyond_ = 0;
        reserve_ = 0;
        made_room_ = 0;
        refused_ = 0;
        refused_unstarted_ = 0;
        next_report_ = now + std::chrono::seconds(1);
    }

    const session_start_limits_t limits_;
    const take_on_t take_on_;
    waiting_connections_t& waiting_;
    // How long, and for how many addresses, the server keeps in mind which addresses' connections
    // stalled.
    static constexpr std::chrono::seconds kStalledMemory{10};
    static constexpr size_t kMaxStalledAddresses = 4096;
    std::unordered_map<std::string, session_start_t::clock_t::time_point> stalled_at_;  // find_stalling
    const waiting_connections_t::stalls_t stalls_ = [this](const std::string& source) {
        return stalled_at_.count(source) != 0;
    };
    descriptor_budget_t budget_;
    size_t late_ = 0;       // waited past the start's time-out
    size_t beyond_ = 0;     // beyond their address's share
    size_t reserve_ = 0;    // for the descriptor reserve
    size_t made_room_ = 0;  // closed to make room at the waiting bounds
    size_t refused_ = 0;    // new ones closed at the waiting bounds, at once or after their trial
    // Closed at the bound from an address at its share, having sent nothing in their fair moment.
    size_t refused_unstarted_ = 0;
    size_t refused_holding_ = 0;
    std::string last_refused_;
    std::string last_made_room_;
    session_start_t::clock_t::time_point next_report_{};
    session_start_t::clock_t::time_point next_shed_{};
    bool shedding_ = false;  // the reserve was reached at the last pass
};

// Stops every processor at once and destroys them (krpc_server.h): each from a thread of its own,
// which lets its session's call in progress answer until the calls' deadline, then ends its
// connection in order; the server thread cuts each connection whose orderly end has not come
// within kStopOrderlyEndMs of its start.
void stop_processors(processors_t& processors) {
    using clock_t = std::chrono::steady_clock;
    struct stopping_t {
        CClientProcessor* processor = nullptr;
        clock_t::time_point cut_at = clock_t::time_point::max();  // guarded by the mutex below
        bool done = false;                                        // guarded by the mutex below
        bool cut = false;                                         // the server thread only
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<stopping_t> stopping(processors.size());
    std::vector<std::thread> stoppers;
    stoppers.reserve(processors.size());
    // Whatever ends this function, no stopper thread is left running (nor destroyed joinable).
    struct join_all_t {
        std::vector<std::thread>& threads;
        ~join_all_t() {
            for (std::thread& thread : threads) {
                if (thread.joinable()) {
                    thread.join();
                }
            }
        }
    } join_all{stoppers};
    std::vector<CClientProcessor*> late;
    late.reserve(processors.size());
    const auto calls_deadline = clock_t::now() + std::chrono::milliseconds(CKRpcServer::kStopCallsGraceMs);
    const auto orderly_end = std::chrono::milliseconds(CKRpcServer::kStopOrderlyEndMs);
    size_t index = 0;
    for (const client_t& client : processors) {
        stopping_t& entry = stopping[index++];
        entry.processor = client.processor.get();
        const auto stop = [&mutex, &changed, &entry, calls_deadline, orderly_end] {
            entry.processor->FinishCurrentCall(calls_deadline);
            {
                const std::lock_guard<std::mutex> lock(mutex);
                entry.cut_at = clock_t::now() + orderly_end;
            }
            changed.notify_all();
            entry.processor->Close();
            {
                const std::lock_guard<std::mutex> lock(mutex);
                entry.done = true;
            }
            changed.notify_all();
        };
        try {
            stoppers.emplace_back(stop);
        } catch (const std::exception&) {
            // No thread for it: cut at once, so that its stop here waits for no peer.
            entry.cut = true;
            entry.processor->Cut();
            entry.processor->FinishCurrentCall(clock_t::now());
            entry.processor->Close();
            entry.done = true;
        }
    }
    size_t cut = 0;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        bool all_done = true;
        auto next = clock_t::time_point::max();
        const auto now = clock_t::now();
        late.clear();
        for (stopping_t& entry : stopping) {
            if (entry.done || entry.cut) {
                continue;
            }
            all_done = false;
            if (entry.cut_at <= now) {
                entry.cut = true;
                late.push_back(entry.processor);
            } else {
                next = std::min(next, entry.cut_at);
            }
        }
        if (all_done) {
            break;
        }
        if (!late.empty()) {
            lock.unlock();
            for (CClientProcessor* processor : late) {
                processor->Cut();
            }
            cut += late.size();
            lock.lock();
            continue;
        }
        if (next == clock_t::time_point::max()) {
            changed.wait(lock);
        } else {
            changed.wait_until(lock, next);
        }
    }
    lock.unlock();
    if (cut != 0) {
        io::net::net_section().message(
            "Stopping client sessions: %1 connections did not end in order within %2 ms and were cut.", cut,
            CKRpcServer::kStopOrderlyEndMs);
    }
    for (std::thread& stopper : stoppers) {
        stopper.join();
    }
    processors.clear();
}

}  // namespace

CKRpcServer::CKRpcServer(listeners_t listeners, boost::shared_ptr<server::listener::accept_queue_t> queue,
                         server::CConnectionForwarderMap::ptr_t forwarders,
                         ISessionFactory::ptr_t session_factory,
                         boost::shared_ptr<boost::asio::io_context> io_context,
                         boost::shared_ptr<io::CNetworkTrottlingCtx> throttling,
                         boost::shared_ptr<io::CNetworkReconnectGlobalState> reconnect_state,
                         session_start_limits_t limits)
    : listeners_(std::move(listeners)),
      queue_(std::move(queue)),
      session_factory_(std::move(session_factory)),
      io_context_(std::move(io_context)),
      throttling_(std::move(throttling)),
      attachers_(boost::make_shared<CAttachersMap>()),
      forwarders_(std::move(forwarders)),
      reconnect_state_(std::move(reconnect_state)),
      limits_(limits),
      waiting_(std::make_unique<waiting_connections_t>(waiting_bounds(limits))),
      unstarted_log_(boost::make_shared<unstarted_log_t>()) {
    thread_ = boost::make_shared<synch::thread_t>(&CKRpcServer::ServerThreadProc, this, "kRPC server thread");
}

CKRpcServer::~CKRpcServer() {
    try {
        for (const auto& listener : listeners_) {
            listener->Stop();
        }
        reconnect_state_->GetStopEvent()->Signal();
    } catch (const std::exception& e) {
        io::net::net_section().error_with_exception("At ~CKrpcServer", e);
    }
    // Whatever failed above, the server thread must end before the members go.
    try {
        queue_->Cancel(exc::runtime_exc_t("kRPC server is stopping"));
        thread_->join(kJoinTimeoutMs);
    } catch (const std::exception& e) {
        io::net::net_section().error_with_exception("At ~CKrpcServer", e);
    }
}

void CKRpcServer::Join() {
    thread_->join(kJoinTimeoutMs);
}

void CKRpcServer::ServerThreadProc(void* self) {
    try {
        static_cast<CKRpcServer*>(self)->ServerLoop();
    } catch (const std::exception& e) {
        logging::general_section().error_with_exception("Thread finished with errors", e);
    }
}

void CKRpcServer::ServerLoop() {
    processors_t processors;
    intake_t intake(*waiting_, limits_, [this](int descriptor, const std::string& peer) {
        return AcceptConnection(descriptor, peer);
    });
    auto next_lingering_check = session_start_t::clock_t::now();
    try {
        for (;;) {
            boost::shared_ptr<api::CSocketIP> accepted;
            if (queue_->Pop(accepted, intake.wait_ms(wait_ms(processors)))) {
                // What came meanwhile comes along: the accept queue stays short, and so the kernel's
                // backlog, whatever a flood holds.
                // Short of the reserve the queue is left to fill, and the listener stops accepting.
                size_t taken = 0;
                do {
                    intake.add(*accepted);
                    accepted.reset();
                } while (++taken < kMaxTakenPerPass && intake.has_room() && queue_->Pop(accepted, 0));
            } else if (queue_->IsCancelled()) {
                io::net::net_section().message("Stopping client sessions.");
                waiting_->close_all();
                stop_processors(processors);
                unstarted_log_->report();
                return;
            }
            intake.pass(processors);
            expire_late_starts(processors);
            if (session_start_t::clock_t::now() >= next_lingering_check) {
                close_lingering_beyond_share(processors, limits_);
                next_lingering_check = session_start_t::clock_t::now() + kLingeringCheckInterval;
            }
            for (auto it = processors.begin(); it != processors.end();) {
                if (it->processor->IsFinished()) {
                    it = processors.erase(it);
                } else {
                    ++it;
                }
            }
            unstarted_log_->report();
            attachers_->Purge();
        }
    } catch (const std::exception& e) {
        io::net::net_section().error_with_exception("kRPC server thread failed", e);
    }
    waiting_->close_all();
    stop_processors(processors);
    unstarted_log_->report();
}

boost::shared_ptr<CClientProcessor> CKRpcServer::AcceptConnection(int descriptor, const std::string& peer) {
    const boost::shared_ptr<logging::held_records_t> held = unstarted_log_->admit();
    {
        const logging::hold_records_scope_t scope(held);
        io::net::net_section().message_at(
            1, format_message("Accepted incoming kRPC connection from '%1'.", peer));
    }
    boost::shared_ptr<api::CSocketIP> socket;
    try {
        socket = boost::make_shared<api::CSocketIP>(descriptor, true, peer);
    } catch (...) {
        // The new socket could not adopt it (its cancellation pipe failed when descriptors have
        // run out): it is nobody's but ours.
        ::close(descriptor);
        throw;
    }
    socket->SetKeepAlive(kKeepAliveIdleMs, kKeepAliveIntervalMs);
    return boost::make_shared<CClientProcessor>(std::move(socket), session_factory_, io_context_, throttling_,
                                                reconnect_state_, attachers_, forwarders_, limits_.timeout_ms,
                                                held, unstarted_log_);
}

}  // namespace kavorrpc
