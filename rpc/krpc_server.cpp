#include "rpc/krpc_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/threads/stop_evt.h"
#include "network/net_section.h"
#include "network/network_reconnect_global_state.h"
#include "network/sock_addr.h"
#include "network/socket_ip.h"
#include "rpc/client_processor.h"
#include "rpc/session_admission.h"

namespace kavorrpc {

namespace {

constexpr uint64_t kKeepAliveIdleMs = 15000;
constexpr uint64_t kKeepAliveIntervalMs = 2000;
// The longest the server thread waits for a socket before it prunes the finished processors.
constexpr uint32_t kPruneIntervalMs = 1000;
// How often at most the server thread closes lingering connections beyond an address's share: it
// looks at every unstarted connection, so not at each of a flood's thousands of accepts a second.
constexpr std::chrono::milliseconds kLingeringCheckInterval{250};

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
// them (session_admission.h), each address numbered in the order it first appears.
struct pending_view_t {
    std::vector<CClientProcessor*> starting;
    std::vector<pending_start_t> pending;
    std::map<std::string, size_t> sources;

    explicit pending_view_t(const processors_t& processors) {
        const auto lingering_since =
            session_start_t::clock_t::now() - std::chrono::milliseconds(kLingeringAfterMs);
        for (const client_t& client : processors) {
            if (!client.processor->IsStarting()) {
                continue;
            }
            const bool idle = client.processor->HasSentNothing();
            starting.push_back(client.processor.get());
            pending.push_back(
                pending_start_t{source_number(client.source), idle,
                                idle && client.processor->SessionStart().accepted() <= lingering_since});
        }
    }

    size_t source_number(const std::string& source) {
        return sources.emplace(source, sources.size()).first->second;
    }
};

// Whether the new connection from `source` may be taken on, after making room for it
// (session_admission.h): an older connection is displaced, or the new one is refused with the
// warning.
bool make_room(const processors_t& processors, const api::CSocketIP& accepted, const std::string& source,
               const session_start_limits_t& limits) {
    if (limits.max_pending <= 0) {
        return true;
    }
    pending_view_t view(processors);
    const admission_t admission = admit_connection(view.pending, view.source_number(source), limits);
    switch (admission.verdict) {
        case admission_t::kAccept:
            return true;
        case admission_t::kDisplace:
            view.starting[admission.victim]->DisplaceSessionStart(accepted.GetPeerAddress(),
                                                                  admission.holding);
            return true;
        case admission_t::kRefuse:
            break;
    }
    io::net::net_section().warning(
        "The connection from '%1' is closed at once: %2 connections have not started a session yet.",
        accepted.GetPeerAddress(), admission.holding);
    return false;
}

// Closes each address's oldest lingering connections beyond its share (session_admission.h).
void close_lingering_beyond_share(const processors_t& processors, const session_start_limits_t& limits) {
    if (limits.max_pending <= 0) {
        return;
    }
    const pending_view_t view(processors);
    for (const admission_t& close : lingering_beyond_share(view.pending, limits)) {
        view.starting[close.victim]->CloseLingeringSessionStart(close.holding, address_share(limits));
    }
}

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
      limits_(limits) {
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
    auto next_lingering_check = session_start_t::clock_t::now();
    try {
        for (;;) {
            boost::shared_ptr<api::CSocketIP> accepted;
            if (queue_->Pop(accepted, wait_ms(processors))) {
                const std::string source = source_address(*accepted);
                if (make_room(processors, *accepted, source, limits_)) {
                    try {
                        processors.push_back(client_t{AcceptConnection(accepted), source});
                    } catch (const std::exception& e) {
                        io::net::net_section().error_with_exception("Failed to process incoming connection.",
                                                                    e);
                    }
                }
                accepted.reset();
            } else if (queue_->IsCancelled()) {
                io::net::net_section().message("Stopping client sessions.");
                stop_processors(processors);
                return;
            }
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
            attachers_->Purge();
        }
    } catch (const std::exception& e) {
        io::net::net_section().error_with_exception("kRPC server thread failed", e);
    }
    stop_processors(processors);
}

boost::shared_ptr<CClientProcessor> CKRpcServer::AcceptConnection(
    const boost::shared_ptr<api::CSocketIP>& accepted) {
    accepted->SetKeepAlive(kKeepAliveIdleMs, kKeepAliveIntervalMs);
    io::net::net_section().message_at(
        1, format_message("Accepted incoming kRPC connection from '%1'.", accepted->GetPeerAddress()));
    const std::string peer = accepted->GetPeerAddress();
    const int descriptor = accepted->Detach();
    boost::shared_ptr<api::CSocketIP> socket;
    try {
        socket = boost::make_shared<api::CSocketIP>(descriptor, true, peer);
    } catch (...) {
        // The new socket could not adopt it (its cancellation pipe failed when descriptors have
        // run out): it is nobody's but ours.
        ::close(descriptor);
        throw;
    }
    return boost::make_shared<CClientProcessor>(std::move(socket), session_factory_, io_context_, throttling_,
                                                reconnect_state_, attachers_, forwarders_,
                                                limits_.timeout_ms);
}

}  // namespace kavorrpc
