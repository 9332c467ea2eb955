#include "rpc/krpc_server.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <list>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/threads/stop_evt.h"
#include "network/net_section.h"
#include "network/network_reconnect_global_state.h"
#include "network/socket_ip.h"
#include "rpc/client_processor.h"

namespace kavorrpc {

namespace {

constexpr uint64_t kKeepAliveIdleMs = 15000;
constexpr uint64_t kKeepAliveIntervalMs = 2000;
// The longest the server thread waits for a socket before it prunes the finished processors.
constexpr uint32_t kPruneIntervalMs = 1000;

using processors_t = std::list<boost::shared_ptr<CClientProcessor>>;

size_t count_starting(const processors_t& processors) {
    return static_cast<size_t>(std::count_if(processors.begin(), processors.end(),
                                             [](const auto& processor) { return processor->IsStarting(); }));
}

// How long the server thread may wait for a socket: at most the prune interval, and no longer
// than until the earliest deadline of a start.
uint32_t wait_ms(const processors_t& processors) {
    uint32_t wait = kPruneIntervalMs;
    const auto now = session_start_t::clock_t::now();
    for (const auto& processor : processors) {
        const session_start_t& start = processor->SessionStart();
        if (!start.has_deadline() || !processor->IsStarting()) {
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
    for (const auto& processor : processors) {
        const session_start_t& start = processor->SessionStart();
        if (start.has_deadline() && start.deadline() <= now && processor->IsStarting()) {
            processor->ExpireSessionStart();
        }
    }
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
    try {
        for (;;) {
            boost::shared_ptr<api::CSocketIP> accepted;
            if (queue_->Pop(accepted, wait_ms(processors))) {
                const size_t starting = count_starting(processors);
                if (limits_.max_pending > 0 && starting >= static_cast<size_t>(limits_.max_pending)) {
                    io::net::net_section().warning(
                        "The connection from '%1' is closed at once: %2 connections have not started a "
                        "session yet.",
                        accepted->GetPeerAddress(), starting);
                } else {
                    try {
                        processors.push_back(AcceptConnection(accepted));
                    } catch (const std::exception& e) {
                        io::net::net_section().error_with_exception("Failed to process incoming connection.",
                                                                    e);
                    }
                }
                accepted.reset();
            } else if (queue_->IsCancelled()) {
                io::net::net_section().message("Stopping client sessions.");
                while (!processors.empty()) {
                    processors.pop_front();
                }
                return;
            }
            expire_late_starts(processors);
            for (auto it = processors.begin(); it != processors.end();) {
                if ((*it)->IsFinished()) {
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
    while (!processors.empty()) {
        processors.pop_front();
    }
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
