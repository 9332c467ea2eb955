// kavorrpc::server::listener::CKRpcExclusivePortListener: owns the listening TCP socket of a kRPC
// server. On a thread of its own ("kRPC exclusive port listener thread") it binds one port of a
// range, listens, and pushes every accepted socket into the accept queue it shares with the
// server; what a connection carries is the server's business.
//
//   auto queue = boost::make_shared<kavorrpc::server::listener::accept_queue_t>();
//   auto listener = boost::make_shared<CKRpcExclusivePortListener>(6960, 6960, options, nullptr, queue);
//   if (!listener->WaitStarted()) fail("Failed to start Kavor RPC Server listener");
//   const uint16_t port = listener->GetPort();
//   ...
//   listener->Stop();   // the queue is cancelled with exc::CCloseTCPConnection
//
// Log lines ("net"): "Kavor RPC server started.", "Selected kRPC port: '<p>'.", "Listening kRPC
// port '<p>'.", then "Kavor RPC server stopped." when the thread ends; a failure of the bind,
// the listen or a wait: the error "kRPC exclusive port listener failed" with the exception; a
// failed accept or push: the error "Failed to accept incoming connection." (the loop goes on
// after a pause of 100 ms, so a listener whose process has run out of descriptors does not spin).
// While the accept queue is full (a queue made with a capacity) it accepts nothing, looking again
// every millisecond: the connections wait in the kernel's backlog, and what the process holds for
// connections the server has not taken on stays within the queue's capacity.
//
// The accept queue is cancelled whenever the accepting part of the thread ends, with the
// exception that tells why: the stop's exc::CCloseTCPConnection, the failure's own exception, or
// exc::runtime_exc_t "kRPC exclusive port listener terminated" after an exc::term_exc_t. A
// failure to create the socket ends the thread without cancelling the queue.
//
// Port state: not bound → bound port → ended; it never goes back. The ended mark is kept apart
// from the port, so every port of 1 to 65535 can be bound and reported.
//
// Threads: the accept thread alone touches the listening socket and pushes; the owner's thread
// calls the constructor, WaitStarted, GetPort, Stop and the destructor. The port state is guarded
// by the state mutex.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <boost/shared_ptr.hpp>

#include "CommonLib/threads/sync_queue.h"
#include "rpc/krpc_port_listener.h"
#include "rpc/tcp_thread.h"

namespace api {
class CSocketIP;
}  // namespace api

namespace posix {
class posix_manual_reset_event_t;
}  // namespace posix

namespace kavorrpc {
namespace server {
namespace listener {

using accept_queue_t = synch::TSyncQueue<boost::shared_ptr<api::CSocketIP>>;

// How the listener binds, four bytes. The command server uses {true, true, false, false}.
struct SListenerOptions {
    bool reuse_address = false;    // SO_REUSEADDR before binding
    bool retry_busy_port = false;  // retry a busy port (120 times, 10 s apart) before the next one
    bool reserved = false;         // not read by the listener
    bool loopback_only = false;    // bind the loopback address instead of the any-address
};
static_assert(sizeof(SListenerOptions) == 4, "the options are four bytes");

class CKRpcExclusivePortListener : public IKRpcPortListener {
public:
    // The pause after a failed accept (descriptors may have run out) before the next one.
    static constexpr int kAcceptFailurePauseMs = 100;
    // The pause before the next look while the accept queue is full.
    static constexpr int kQueueFullPauseMs = 1;

    // Starts the accept thread at once; a failure to start it is thrown. `bind_stop` (may be
    // empty) ends the retries of a busy port when it is set.
    CKRpcExclusivePortListener(uint16_t min_port, uint16_t max_port, SListenerOptions options,
                               boost::shared_ptr<posix::posix_manual_reset_event_t> bind_stop,
                               boost::shared_ptr<accept_queue_t> queue);
    // Stop; a failure is logged ("At ~CKRpcExclusivePortListener") and not thrown.
    ~CKRpcExclusivePortListener() override;
    CKRpcExclusivePortListener(const CKRpcExclusivePortListener&) = delete;
    CKRpcExclusivePortListener& operator=(const CKRpcExclusivePortListener&) = delete;

    // Blocks, without time-out, until a port is bound (true) or the thread has ended (false);
    // a bind that retries a busy port keeps it waiting through the retries.
    bool WaitStarted();
    // The bound port while the listener accepts; before the bind and after the end
    // exc::runtime_exc_t "kRPC port is not initialized".
    uint16_t GetPort();
    // Cancels the accept thread and joins it; only the first call does anything. A failure gets
    // the message line "Failed to stop kRPC exclusive port listener".
    void Stop() override;

private:
    static int ThreadProc(void* self);
    void Run();
    // BindToPortRange with the options ("Selected kRPC port: '<p>'."); a failure gets the message
    // line "Cannot bind socket in CKrpcServer::Bind()".
    uint16_t Bind(api::CSocketIP& socket);
    void AcceptLoop(api::CSocketIP& socket);
    void SetPort(uint16_t port);
    void SetEnded();

    std::mutex mutex_;
    std::condition_variable state_changed_;  // with mutex_
    const boost::shared_ptr<accept_queue_t> queue_;
    const boost::shared_ptr<posix::posix_manual_reset_event_t> bind_stop_;
    const SListenerOptions options_;
    CTcpThread thread_;
    const uint16_t min_port_;
    const uint16_t max_port_;
    uint16_t port_ = 0;     // guarded by mutex_; 0 until bound
    bool ended_ = false;    // guarded by mutex_; the thread has ended
    bool stopped_ = false;  // the owner's thread only
};

}  // namespace listener
}  // namespace server
}  // namespace kavorrpc
