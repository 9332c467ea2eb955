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
// start a session within <n> ms and is closed (step: <step>)."). The server thread takes every
// accepted socket from the queue at once and lets it wait, at one descriptor and no thread
// (waiting_connections.h), until the admission rule (session_admission.h) lets it be taken on (a
// processor); so a flood from any number of addresses is held cheaply, the accept queue and the
// kernel's backlog stay short, and a client is never queued behind the flood. What waits is bounded
// (waiting_bounds): twice MaxPendingSessionCount in all, as many of them idle, and a quarter of it
// more on trial. At that bound a new connection takes the place of the oldest idle one that has
// waited 250 ms, else one that has sent that of the oldest that has sent; else an idle one waits on
// trial and is closed unless its bytes come within 20 ms; with as many on trial as may be, the
// oldest on trial that has sent nothing is closed for it (a flood shortens the trials, and a
// client's is never skipped). So the server's descriptors for connections it has not taken on stay within
// that bound however fast a flood reconnects, and a client that sends as it connects gets in. What
// is closed at the bound gets one warning at most once a second: "At the bound of <n> connections
// that wait to be taken on (<n> of them idle, <n> more on trial for 20 ms): <n> were closed to make
// room, idle ones that had waited 250 ms before those that had sent (the last from '<peer>'), and
// <n> new ones were closed before they had sent.". The connections taken
// on and not started are bounded as a whole (MaxPendingSessionCount, 256) and per source address
// (MaxPendingSessionCountPerAddress, 32). Those that wait and have sent bytes are taken on first,
// from the addresses holding the fewest unstarted connections first; below the bound every
// connection is taken on, so a burst of real clients from one address gets in whole, sent or not.
// A connection is quiet while it makes no progress (no byte comes or goes, no step is reached)
// and lingers once quiet for a second: one that has sent nothing at any time, one that has sent
// something while the unstarted connections are at the bound. No address holds more than its share
// of lingering connections: a new one from an address at its share displaces that address's
// quietest lingering one, and at most every 250 ms the server thread closes each address's
// quietest lingering ones beyond its share ("The connection from '<peer>' is closed: its address
// holds <n> connections that have sent nothing for 1000 ms, and may hold <share> (step:
// <step>)."). At the bound, a waiting connection that has sent takes the place of one that has been
// quiet for 250 ms, of the address that holds the most of those ("The connection from '<peer>' is
// closed to make room for '<new peer>': <n> connections have not started a session yet (step:
// <step>)."), and waits while there is none; one that has sent nothing takes the place of an idle
// or lingering one only while nothing else waits, or, when its address holds its share and none
// is idle, is closed once it has sent nothing for 250 ms since it was accepted (counted in one
// warning at most once a second: "Closed <n> connections that had sent nothing 250 ms after they
// were accepted, from addresses that hold their share of the <n> connections that have not
// started a session yet (the last from '<peer>')."), and else waits. An address whose unstarted connections,
// waiting or taken on, are more than its share loses its oldest idle waiting ones that have waited 250 ms;
// one with more than the bound waiting loses its newest; a connection waiting past the time-out is closed. So
// peers that connect and stall cannot take every thread and descriptor from the clients that authenticate,
// whoever holds the slots does not keep them, a connection is not displaced before it has had a fair moment
// to send, and a client whose set-up takes milliseconds gets through a flood, from another address or from
// the flood's own. The process keeps a reserve of descriptors for what has started (the limits'
// descriptor_reserve, at most a quarter of RLIMIT_NOFILE; descriptor_budget.h): no connection is taken on
// that would reach into it, and while the process is within it the oldest waiting connections are closed and,
// when none waits, the quietest unstarted one is shed ("The connection from '<peer>' is closed: the
// process's descriptors are within <reserve> of its limit of <limit> (step: <step>).").
// The connections closed while they waited get one warning at most once a second: "Closed <n>
// connections that waited to be taken on: <n> waited past the time-out, <n> were beyond their
// address's share of <share>, <n> met the descriptor reserve (<reserve> below the limit of
// <limit>); <n> wait, <n> have not started a session yet.".
// The server thread checks the deadlines whenever it wakes, and wakes for the earliest, every 5 ms
// while a connection waits, and every 100 ms while the reserve is reached. While the process is
// short of the reserve it takes nothing more from the accept queue than it needs to wake, so the
// queue fills and the listener stops accepting.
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
#include <memory>
#include <string>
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
#include "rpc/unstarted_log.h"
#include "rpc/waiting_connections.h"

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
    // A new processor for the accepted connection's descriptor, its thread started; the descriptor
    // is closed when that fails.
    boost::shared_ptr<CClientProcessor> AcceptConnection(int descriptor, const std::string& peer);

    const listeners_t listeners_;
    const boost::shared_ptr<server::listener::accept_queue_t> queue_;
    const ISessionFactory::ptr_t session_factory_;
    const boost::shared_ptr<boost::asio::io_context> io_context_;
    const boost::shared_ptr<io::CNetworkTrottlingCtx> throttling_;
    const boost::shared_ptr<CAttachersMap> attachers_;
    const server::CConnectionForwarderMap::ptr_t forwarders_;
    const boost::shared_ptr<io::CNetworkReconnectGlobalState> reconnect_state_;
    const session_start_limits_t limits_;
    // The accepted connections not taken on; the server thread's only. Made here, so that what the
    // server holds is there once it is constructed.
    const std::unique_ptr<waiting_connections_t> waiting_;
    // How much of the log the connections that do not start a session take (unstarted_log.h).
    const boost::shared_ptr<unstarted_log_t> unstarted_log_;
    boost::shared_ptr<synch::thread_t> thread_;  // last: it runs on the members above
};

}  // namespace kavorrpc
