#include "rpc/krpc_exclusive_port_listener.h"

#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/close_tcp_connection.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/errors/term_exc.h"
#include "CommonLib/logging/log_exception.h"
#include "CommonLib/threads/posix_manual_reset_event.h"
#include "network/net_section.h"
#include "network/socket_ip.h"

namespace kavorrpc {
namespace server {
namespace listener {

namespace {

// The listening socket goes with the accepting; a failing close must not hide why it ended.
void close_listening_socket(api::CSocketIP& socket) {
    try {
        socket.Close();
    } catch (const std::exception& e) {
        io::net::net_section().warning_with_exception("Failed to close kRPC listening socket.", e);
    }
}

}  // namespace

IKRpcPortListener::~IKRpcPortListener() = default;

CKRpcExclusivePortListener::CKRpcExclusivePortListener(
    uint16_t min_port, uint16_t max_port, SListenerOptions options,
    boost::shared_ptr<posix::posix_manual_reset_event_t> bind_stop, boost::shared_ptr<accept_queue_t> queue)
    : queue_(std::move(queue)),
      bind_stop_(std::move(bind_stop)),
      options_(options),
      thread_("kRPC exclusive port listener thread"),
      min_port_(min_port),
      max_port_(max_port) {
    thread_.InitProc(&CKRpcExclusivePortListener::ThreadProc, this);
}

CKRpcExclusivePortListener::~CKRpcExclusivePortListener() {
    try {
        Stop();
    } catch (const std::exception& e) {
        logging::log_exception("At ~CKRpcExclusivePortListener", e);
    }
}

bool CKRpcExclusivePortListener::WaitStarted() {
    std::unique_lock<std::mutex> lock(mutex_);
    state_changed_.wait(lock, [this] { return port_ != 0 || ended_; });
    return !ended_;
}

uint16_t CKRpcExclusivePortListener::GetPort() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (port_ == 0 || ended_) {
        throw exc::runtime_exc_t("kRPC port is not initialized");
    }
    return port_;
}

void CKRpcExclusivePortListener::Stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    try {
        thread_.Cancel();
        thread_.JoinInfinite();
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to stop kRPC exclusive port listener", e);
    }
}

int CKRpcExclusivePortListener::ThreadProc(void* self) {
    auto* const listener = static_cast<CKRpcExclusivePortListener*>(self);
    // Whatever ends the thread, WaitStarted must return.
    struct ended_mark_t {
        CKRpcExclusivePortListener* listener;
        ~ended_mark_t() { listener->SetEnded(); }
    } ended_mark{listener};
    logging::log_section_t& net = io::net::net_section();
    net.verbose("Kavor RPC server started.");
    try {
        listener->Run();
        net.verbose("Kavor RPC server stopped.");
    } catch (const exc::term_exc_t&) {
        net.error("Kavor RPC server terminated.");
    } catch (const std::exception& e) {
        net.error_with_exception("Kavor RPC server broken.", e);
    }
    return 0;
}

void CKRpcExclusivePortListener::Run() {
    const auto socket = boost::make_shared<api::CSocketIP>(true);
    try {
        AcceptLoop(*socket);
    } catch (const exc::CCloseTCPConnection& e) {
        // Stopped, or the listening socket hung up: the normal end.
        close_listening_socket(*socket);
        queue_->Cancel(e);
    } catch (const std::exception& e) {
        io::net::net_section().error_with_exception("kRPC exclusive port listener failed", e);
        close_listening_socket(*socket);
        queue_->Cancel(e);
    } catch (const exc::term_exc_t&) {
        close_listening_socket(*socket);
        queue_->Cancel(exc::runtime_exc_t("kRPC exclusive port listener terminated"));
    }
}

void CKRpcExclusivePortListener::AcceptLoop(api::CSocketIP& socket) {
    const uint16_t port = Bind(socket);
    thread_.SetSocket(socket);
    socket.Listen();
    io::net::net_section().verbose("Listening kRPC port '%1'.", port);
    SetPort(port);
    for (;;) {
        while (!thread_.WaitReadable(1000)) {
        }
        // A full queue takes nothing more until the server thread has caught up: the connections
        // wait in the kernel's backlog meanwhile, holding no descriptor of the process.
        while (queue_->FullTrigger().get()) {
            thread_.Pause(kQueueFullPauseMs);
        }
        try {
            queue_->Push(socket.Accept());
        } catch (const std::exception& e) {
            // A peer that reset its connection, or a server that takes no more: the next one. When
            // descriptors have run out the pending connection stays readable, so a short pause
            // keeps the loop from spinning until some are free again.
            io::net::net_section().error_with_exception("Failed to accept incoming connection.", e);
            thread_.Pause(kAcceptFailurePauseMs);
        }
    }
}

uint16_t CKRpcExclusivePortListener::Bind(api::CSocketIP& socket) {
    uint16_t port = 0;
    try {
        socket.BindToPortRange(min_port_, max_port_, port, options_.retry_busy_port, options_.reuse_address,
                               options_.loopback_only, bind_stop_);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Cannot bind socket in CKrpcServer::Bind()", e);
    }
    io::net::net_section().message("Selected kRPC port: '%1'.", port);
    return port;
}

void CKRpcExclusivePortListener::SetPort(uint16_t port) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        port_ = port;
    }
    state_changed_.notify_all();
}

void CKRpcExclusivePortListener::SetEnded() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
    }
    state_changed_.notify_all();
}

}  // namespace listener
}  // namespace server
}  // namespace kavorrpc
