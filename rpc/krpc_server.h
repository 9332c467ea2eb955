// kavorrpc::CKRpcServer: turns the accepted TCP connections of its listeners into sessions. Its
// thread ("kRPC server thread") takes each socket from the accept queue it shares with the
// listeners and gives it to a new client processor (client_processor.h), one thread per
// connection; once a second at least it destroys the processors that have finished.
//
//   auto queue = boost::make_shared<kavorrpc::server::listener::accept_queue_t>();
//   auto listener = boost::make_shared<kavorrpc::server::listener::CKRpcExclusivePortListener>(
//       port, port, options, nullptr, queue);
//   listener->WaitStarted();
//   auto server = boost::make_shared<kavorrpc::CKRpcServer>(
//       std::vector<kavorrpc::server::listener::IKRpcPortListener::ptr_t>{listener}, queue,
//       kavorrpc::server::CreateConnectionForwarderMap(), factory, io_context, throttling, reconnect_state);
//   ...
//   server.reset();   // stops the listeners and every session, joins every thread
//
// The destructor stops each listener, signals the reconnect state's stop event (reconnectable
// channels stop waiting for reconnects), cancels the accept queue ("kRPC server is stopping") and
// joins the server thread, which logs "Stopping client sessions." and stops every processor at
// once, each from a thread of its own, whatever their peers do: a session's call in progress may
// finish and answer within kStopCallsGraceMs of the stop (the session takes no other call), then
// the connection ends in order (the TLS close notification, a reconnectable channel's stop
// exchange), and a connection whose orderly end has not come within kStopOrderlyEndMs is cut
// ("Stopping client sessions: <n> connections did not end in order within 2000 ms and were
// cut."). So the stop takes at most kStopCallsGraceMs + kStopOrderlyEndMs, unless a handler runs
// longer: its thread is joined (the supervisor's SIGKILL ends that). A failure of these steps is
// logged ("At ~CKrpcServer"); the queue is cancelled and the thread joined whatever failed
// before.
//
// Connections that have not started a session are bounded (session_start.h): each must start
// within the limits' time-out, or its processor closes it ("The connection from '<peer>' did not
// start a session within <n> ms and is closed (step: <step>)."). Their number is bounded as a
// whole (MaxPendingSessionCount, 256) and per source address (MaxPendingSessionCountPerAddress,
// 32), and the new connection is the one that gets in (session_admission.h). No address holds
// more than its share of lingering connections (no session type sent and no byte of it waiting,
// a second after the server took them on): a new one from an address at its share displaces that
// address's oldest lingering one, and at most every 250 ms the server thread closes each
// address's oldest lingering ones beyond its share ("The connection from '<peer>' is closed: its
// address holds <n> connections that have sent nothing for 1000 ms, and may hold <share> (step:
// <step>)."). Below the bound a burst of real clients from one address is let in whole, sent or
// not. At the bound the address that holds the most idle connections gives its oldest one ("The
// connection from '<peer>' is closed to make room for '<new peer>': <n> connections have not
// started a session yet (step: <step>)."); with none idle, a new connection from an address at
// its share is closed at once, with the warning "The connection from '<peer>' is closed at once:
// <n> connections have not started a session yet.", and any other displaces the oldest. So peers
// that connect and stall cannot take every thread and descriptor from the clients that
// authenticate, and whoever holds the slots does not keep them: a client whose set-up takes
// milliseconds gets through a flood.
// The server thread checks the deadlines whenever it wakes, and wakes for the earliest.
//
// The server thread never waits for a peer: a connection given up on (its deadline, or displaced)
// is cut, not ended in order (its socket is reset, a reconnectable channel cut without its stop
// exchange), and a finished processor has closed its session and devices on its own thread.
//
// A descriptor accepted belongs to exactly one object at every moment: when the server cannot
// take a connection on (descriptors or threads have run out), the connection is closed and the
// server goes on with the next.
//
// Log lines go to "net" ("Accepted incoming kRPC connection from '<peer>'.", "Failed to process
// incoming connection.", "kRPC server thread failed"), except "Thread finished with errors",
// which goes to the general section.
//
// Threads: the server thread alone creates, prunes and destroys the processors; the owner's
// thread constructs, joins and destroys the server. The shared parts (attachers, forwarders,
// throttling, reconnect state) guard themselves.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/threads/thread.h"
#include "rpc/connection_forwarder_map.h"
#include "rpc/krpc_exclusive_port_listener.h"
#include "rpc/krpc_port_listener.h"
#include "rpc/session_factory.h"
#include "rpc/session_start.h"
#include "rpc/socket_attacher.h"

namespace io {
class CNetworkTrottlingCtx;
class CNetworkReconnectGlobalState;
}  // namespace io

namespace kavorrpc {

class CClientProcessor;

class CKRpcServer {
public:
    using listeners_t = std::vector<server::listener::IKRpcPortListener::ptr_t>;

    // 21 days: the longest wait for the server thread.
    static constexpr int kJoinTimeoutMs = 1814400000;
    // The stop's bounds (see the file comment): within the supervisor's 10 s between its SIGTERM
    // and its SIGKILL, with room for the rest of the service's shutdown.
    static constexpr int kStopCallsGraceMs = 5000;
    static constexpr int kStopOrderlyEndMs = 2000;

    // Takes the parts, creates the socket attachers and starts the server thread; a failure to
    // start it is thrown.
    CKRpcServer(listeners_t listeners, boost::shared_ptr<server::listener::accept_queue_t> queue,
                server::CConnectionForwarderMap::ptr_t forwarders, ISessionFactory::ptr_t session_factory,
                boost::shared_ptr<boost::asio::io_context> io_context,
                boost::shared_ptr<io::CNetworkTrottlingCtx> throttling,
                boost::shared_ptr<io::CNetworkReconnectGlobalState> reconnect_state,
                session_start_limits_t limits = session_start_limits_t());
    // See the file comment; never throws.
    ~CKRpcServer();
    CKRpcServer(const CKRpcServer&) = delete;
    CKRpcServer& operator=(const CKRpcServer&) = delete;

    // Waits for the server thread to end, at most 21 days (synch::thread_t::join's time-out error).
    void Join();

private:
    static void ServerThreadProc(void* self);
    void ServerLoop();
    // A new processor for the accepted socket, its thread started.
    boost::shared_ptr<CClientProcessor> AcceptConnection(const boost::shared_ptr<api::CSocketIP>& accepted);

    const listeners_t listeners_;
    const boost::shared_ptr<server::listener::accept_queue_t> queue_;
    const ISessionFactory::ptr_t session_factory_;
    const boost::shared_ptr<boost::asio::io_context> io_context_;
    const boost::shared_ptr<io::CNetworkTrottlingCtx> throttling_;
    const boost::shared_ptr<CAttachersMap> attachers_;
    const server::CConnectionForwarderMap::ptr_t forwarders_;
    const boost::shared_ptr<io::CNetworkReconnectGlobalState> reconnect_state_;
    const session_start_limits_t limits_;
    boost::shared_ptr<synch::thread_t> thread_;  // last: it runs on the members above
};

}  // namespace kavorrpc
