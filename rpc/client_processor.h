// kavorrpc::CClientProcessor: one accepted kRPC connection on a thread of its own ("Client
// processor thread (" + peer text + ")"). It reads the 16-byte session type and offers it, in this
// order, to the forward request (a registered connection forwarder takes the socket), the two
// transport connection types (the device ends in a connections pool of the common-library
// context), and the session factory's local, raw-socket and stream sessions; a session then runs
// on this thread. Any other type closes the connection without a byte sent ("Cannot find
// appropriate session type guid: [<guid>]. Closing processing thread.").
//
// Wire, after the session type (integers little-endian; -1 a positive, -2 and a text a negative
// acknowledge):
//   transport / raw socket / local:  C: connection id (16 bytes); C: i32 reattach flag;
//                                    S: -1 (flag 0), or for a flag not 0 -1 and the socket goes
//                                    to the connection's socket attacher (which answers once
//                                    more), or -2 "Unable to reattach connection."
//   transport only:                  C: i32 pool id; S: -1 or -2
//   transport / raw socket:          C: i32 (any); S: i32 0; C: "reco" frame; S: -1 or -2;
//                                    S: -1 once more when reconnects are enabled
//   transport only:                  S: -1 after the device was pushed into the pool, or -2
//   forward:                         C: target id (16 bytes); S: -1 or -2 and the text
// Every refusal during the set-up is told to the peer before the processor ends with the error
// "Kavor RPC client processor thread is broken" (log section "net"). A peer that closes before
// its session type is complete ends the processor quietly ("TCP connection is closed."); once a
// handler has begun, the close is that handler's failure, with the handler's trace line.
//
// Start: from the accept until the session has read its first command (session_start.h) the
// connection has one bounded time. The server thread expires a start whose deadline has passed
// (ExpireSessionStart): the message "The connection from '<peer>' did not start a session within
// <n> ms and is closed (step: <step>)."; or displaces it to make room for a new connection
// (DisplaceSessionStart, session_admission.h): the message "The connection from '<peer>' is
// closed to make room for '<new peer>': <n> connections have not started a session yet (step:
// <step>)."; or closes it as one of its address's lingering connections beyond its share
// (CloseLingeringSessionStart): the message "The connection from '<peer>' is closed: its address
// holds <n> connections that have sent nothing for 1000 ms, and may hold <share> (step:
// <step>)."; or sheds it when the process's descriptors come near their limit
// (ShedSessionStart): the message "The connection from '<peer>' is closed: the process's
// descriptors are within <reserve> of its limit of <limit> (step: <step>).". Every way the
// connection is cut: its socket is aborted and a reconnectable channel is cut without its stop
// exchange (reconnectable_io_dev_t::abort), so the server thread never waits for the peer; the
// processor then ends without an error line. A started session is never timed out here.
//
// Log: a processor made with a holder of its records (unstarted_log.h) has everything it writes
// before its session starts held, on its thread and on the server thread's calls for it: written
// whole once the session starts, dropped and counted by the unstarted log when the processor goes
// without one. A displacement's message goes with the new connection's records, which it is
// about. Without a holder it logs as it goes.
//
// Ending: the processor's thread drops the session and the connection's devices itself before it
// reports the end, so an orderly close that waits for the peer runs there, never on the server
// thread that destroys the finished processor.
//
// The server's stop (krpc_server.h) stops every processor at once, each from a thread of its
// own: FinishCurrentCall lets the call in progress of a session finish and answer, and the
// session takes no other call; Close then does what the destructor does below and joins the
// thread; Cut, from the server thread, ends a connection whose orderly end still waits for its
// peer when its time is up.
//
// Stopping: the destructor cancels the thread, which ends every wait on the socket with
// exc::CCloseTCPConnection, closes the connection's device (or the local session's listener)
// while no session has been made (so a peer that stalls during the set-up or the session's
// authentication, or never comes to the local connection, holds nothing), stops the session
// when there is one, and joins. A processor ended that way logs "TCP connection is
// closed." rather than an error.
//
// Threads: the server thread constructs, asks IsFinished and destroys; everything else runs on
// the processor's thread. The mutex guards the session and the set-up device, which the
// destructor reaches from the server thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/io_dev.h"
#include "CommonLib/text/guid.h"
#include "rpc/connection_forwarder_map.h"
#include "rpc/krpc_session.h"
#include "rpc/session_factory.h"
#include "rpc/session_start.h"
#include "rpc/socket_attacher.h"
#include "rpc/tcp_thread.h"
#include "rpc/unstarted_log.h"

namespace api {
class CSocketIP;
}  // namespace api

namespace posix {
class CUnixSocketStream;
}  // namespace posix

namespace io {
class CNetworkReconnectOptions;
class CNetworkTrottlingCtx;
class CNetworkReconnectGlobalState;
class io_dev_pool_t;
class socket_dev_t;
}  // namespace io

namespace kavorrpc {

class CClientProcessor {
public:
    // Takes the socket and starts the thread; a start failure is thrown (the socket then goes
    // with the arguments).
    CClientProcessor(
        boost::shared_ptr<api::CSocketIP> socket, ISessionFactory::ptr_t session_factory,
        boost::shared_ptr<boost::asio::io_context> io_context,
        boost::shared_ptr<io::CNetworkTrottlingCtx> throttling,
        boost::shared_ptr<io::CNetworkReconnectGlobalState> reconnect_state,
        boost::shared_ptr<CAttachersMap> attachers, server::CConnectionForwarderMap::ptr_t forwarders,
        int32_t session_start_timeout_ms = session_start_limits_t::kDefaultTimeoutMs,
        boost::shared_ptr<logging::held_records_t> held = boost::shared_ptr<logging::held_records_t>(),
        boost::shared_ptr<unstarted_log_t> unstarted_log = boost::shared_ptr<unstarted_log_t>());
    // See the file comment; failures are logged, never thrown.
    ~CClientProcessor();
    CClientProcessor(const CClientProcessor&) = delete;
    CClientProcessor& operator=(const CClientProcessor&) = delete;

    bool IsFinished() const { return finished_.load(); }
    // Not finished and its session not started yet; the server thread.
    bool IsStarting() const { return !finished_.load() && start_.is_starting(); }
    const session_start_t& SessionStart() const { return start_; }
    // Whether the start is idle: its peer has sent nothing at all (no byte read, none waiting to
    // be read), it has done nothing but connect. Notes as progress whatever came or went since the
    // last look: bytes waiting before the session type, bytes read or written by the set-up's TCP
    // device after it. The server thread, while the start is starting.
    bool ObserveStart();
    // Cut (expired, displaced or closed), and its thread not finished yet.
    bool IsClosing() const { return !finished_.load() && start_.is_expired(); }
    // The server thread, once the start's deadline has passed: see the file comment. Nothing when
    // the session has started meanwhile.
    void ExpireSessionStart();
    // The server thread, to make room for the connection from `by` while `holding` connections
    // have not started: see the file comment; the message goes with `by_held`, the new
    // connection's records (null: straight to the log). Nothing when the session has started
    // meanwhile.
    void DisplaceSessionStart(const std::string& by, size_t holding,
                              const boost::shared_ptr<logging::held_records_t>& by_held);
    // The holder of the connection's records until its session starts; null when it logs as it
    // goes.
    const boost::shared_ptr<logging::held_records_t>& HeldRecords() const { return held_; }
    // The server thread, when the connection's address holds `holding` lingering connections
    // and may hold `share`: see the file comment. Nothing when the session has started meanwhile.
    void CloseLingeringSessionStart(size_t holding, size_t share);
    // The server thread, when the process's descriptors have come within `reserve` of its
    // `limit`: see the file comment. Nothing when the session has started meanwhile.
    void ShedSessionStart(size_t reserve, size_t limit);

    // The server's stop, see the file comment: the session's IKRpcSession::FinishCurrentCall
    // with `deadline` (nothing without a session); then Close, which ends the connection in order
    // and joins the thread; Cut from any thread meanwhile. Failures are logged, never thrown.
    void FinishCurrentCall(std::chrono::steady_clock::time_point deadline);
    void Close();
    void Cut();

    // 16 bytes of the exchange layout from `device` (the exact-read error when fewer come).
    static guid::guid_t ReadGuid(const boost::shared_ptr<io::io_dev_t>& device);
    // The socket; the processor keeps none from then on.
    boost::shared_ptr<api::CSocketIP> TakeSocket();

private:
    static int ProcessorThreadProc(void* self);
    void Process();
    // Logs `why` (with `why_held`) and cuts the connection; the start has just been expired, and
    // the connection ends as `end` says.
    void CutSessionStart(const std::string& why, const boost::shared_ptr<logging::held_records_t>& why_held,
                         unstarted_log_t::end_t end);
    // The session type, read through the thread's waits so that a cancel ends the read.
    guid::guid_t ReadSessionType();

    bool HandleForwardSession(const guid::guid_t& type);
    bool HandleTransportConnection(const guid::guid_t& type);
    bool HandleLocalSession(const guid::guid_t& type);
    bool HandleRawSocketSession(const guid::guid_t& type);
    bool HandleStreamSession(const guid::guid_t& type);

    boost::shared_ptr<io::io_dev_t> MakeSocketDevice();
    bool TryReattach(const boost::shared_ptr<io::io_dev_t>& device, const guid::guid_t& connection_id);
    static bool ExchangeReservedValue(const boost::shared_ptr<io::io_dev_t>& device);
    static boost::shared_ptr<io::CNetworkReconnectOptions> ReceiveReconnectOptions(
        const boost::shared_ptr<io::io_dev_t>& device);
    boost::shared_ptr<io::io_dev_t> MakeReconnectable(const boost::shared_ptr<io::io_dev_t>& device,
                                                      const guid::guid_t& connection_id);
    static boost::shared_ptr<io::io_dev_pool_t> GetTransportConnectionsPool(
        const boost::shared_ptr<io::io_dev_t>& device);
    static void PushToPool(const boost::shared_ptr<io::io_dev_pool_t>& pool,
                           const boost::shared_ptr<io::io_dev_t>& device, const guid::guid_t& connection_id,
                           int32_t kind);

    // The set-up device the destructor closes while no session exists, and the expiry while the
    // session has not started; empty once the device has gone to an attacher or a pool.
    void SetSetupDevice(const boost::shared_ptr<io::io_dev_t>& device);
    void SetSession(const IKRpcSession::ptr_t& session);
    // Ends every wait of the connection's set-up or session: the thread's waits, the set-up
    // device, the session, the local listener (the destructor).
    void CloseConnection();
    // CloseConnection for a start that has expired or was displaced, on the server thread: the
    // socket is aborted and a reconnectable channel cut, nothing waits for the peer.
    void CutConnection();
    // The session and the set-up devices go on the processor's thread, before it has finished.
    void ReleaseConnection();

    CTcpThread thread_;
    const std::string peer_;
    boost::shared_ptr<api::CSocketIP> socket_;  // the processor's thread only
    const ISessionFactory::ptr_t session_factory_;
    const boost::shared_ptr<CAttachersMap> attachers_;
    const server::CConnectionForwarderMap::ptr_t forwarders_;
    const boost::shared_ptr<boost::asio::io_context> io_context_;
    const boost::shared_ptr<io::CNetworkTrottlingCtx> throttling_;
    const boost::shared_ptr<io::CNetworkReconnectGlobalState> reconnect_state_;
    std::mutex mutex_;
    IKRpcSession::ptr_t session_;                   // guarded by mutex_
    boost::shared_ptr<io::io_dev_t> setup_device_;  // guarded by mutex_
    // The TCP device under the set-up device (the same or beneath a channel); guarded by mutex_.
    boost::shared_ptr<io::socket_dev_t> setup_socket_;
    // The socket of a forward request until the forwarder has it; guarded by mutex_.
    boost::shared_ptr<api::CSocketIP> forward_socket_;
    // The local session's listener while it waits for its peer; guarded by mutex_.
    posix::CUnixSocketStream* local_listener_ = nullptr;
    std::atomic<bool> finished_{false};
    std::atomic<bool> stopping_{false};  // the destructor has begun
    // Set once the session type is read; until then the accepted descriptor stays the socket's,
    // so the server thread may poll it under the mutex.
    mutable std::mutex type_mutex_;
    bool session_type_read_ = false;  // guarded by type_mutex_
    // A byte of the session type has come: the processor's thread writes, the server thread reads.
    std::atomic<bool> sent_any_{false};
    uint64_t observed_transfers_ = 0;  // the server thread only: the set-up device's bytes last seen
    const int accepted_descriptor_;
    const boost::shared_ptr<logging::held_records_t> held_;
    const boost::shared_ptr<unstarted_log_t> unstarted_log_;
    // How a start that was cut ended; the server thread only.
    unstarted_log_t::end_t end_ = unstarted_log_t::end_t::kOther;
    session_start_t start_;
};

}  // namespace kavorrpc
