// mtl::CMtlSslServer: the TLS command server of the service as one object. Constructing it
// assembles and starts everything that serves the service port (CreateKRpcServer): the MTL
// adapters over the certificate store, the MTL session factory, a throttling context and a
// reconnect state of the server's own, the accept queue (which holds kAcceptQueueCapacity accepted
// connections, so the listener waits rather than piling up descriptors for a server thread that is
// behind), one exclusive-port listener and the kRPC server. A constructed server is listening;
// destroying it stops the listener and every session and joins every thread:
//
//   auto server = boost::make_shared<mtl::CMtlSslServer>(command_sets, store, verifier, 6960, 6960,
//                                                        options, nullptr, pairing);
//   server->Run();        // until the server thread ends (at most 21 days)
//   server.reset();       // stopped
//
// Failures of the assembly carry the trace line "Failed to initialize MTL SSL server. Classes:"
// with the command sets' class names (each once, a blank before each), ", port range: [", the
// ports joined by "-" and "]": a store without a server certificate ("The MTL server certificate
// & key are not available.", before any socket is opened), a port that cannot be bound ("Failed
// to start Kavor RPC Server listener"), the session factory's own errors. Nothing keeps running
// after a failed constructor.
//
// Threads: the owner constructs, runs and destroys; the server runs on its own threads.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/cert_verifyer.h"
#include "mtl/mtl_command_set.h"
#include "mtl/server/mtl_session_factory.h"
#include "rpc/connection_forwarder_map.h"
#include "rpc/krpc_exclusive_port_listener.h"
#include "rpc/krpc_server.h"
#include "rpc/session_start.h"
#include "service/certs/cert_storage.h"
#include "service/certs/pairing_manager.h"

namespace posix {
class posix_manual_reset_event_t;
}  // namespace posix

namespace mtl {

using command_sets_t = std::vector<IMTLCommandSet::ptr_t>;
using krpc_server_pair_t =
    std::pair<boost::shared_ptr<boost::asio::io_context>, boost::shared_ptr<kavorrpc::CKRpcServer>>;

// Accepted connections the listener hands on before the server thread has taken them: three
// descriptors each, far within the default descriptor reserve.
constexpr size_t kAcceptQueueCapacity = 64;

// The assembly's eleven steps into `server` (the I/O context stored as soon as it is made, the
// kRPC server last); see the file comment for the failures. `handshake_timeout_ms` bounds each
// client's TLS handshake (the session factory's); `limits` bound the connections that have not
// started a session (the kRPC server's, rpc/session_start.h).
void CreateKRpcServer(krpc_server_pair_t& server, const command_sets_t& jwt_command_sets,
                      const command_sets_t& certificate_command_sets,
                      const boost::shared_ptr<ICertStorage>& store,
                      const boost::shared_ptr<crypto::openssl::SICertVerifyer>& verifier, uint16_t min_port,
                      uint16_t max_port, kavorrpc::server::listener::SListenerOptions options,
                      const boost::shared_ptr<posix::posix_manual_reset_event_t>& bind_stop,
                      const kavorrpc::server::CConnectionForwarderMap::ptr_t& forwarders,
                      const boost::shared_ptr<lin::IPairingManager>& pairing,
                      int32_t handshake_timeout_ms = server::CMtlSessionFactory::kHandshakeTimeoutMs,
                      const kavorrpc::session_start_limits_t& limits = kavorrpc::session_start_limits_t());

class CMtlSslServer {
public:
    // One list of command sets for both kinds of session; an empty registry of connection
    // forwarders.
    CMtlSslServer(const command_sets_t& command_sets, boost::shared_ptr<ICertStorage> store,
                  boost::shared_ptr<crypto::openssl::SICertVerifyer> verifier, uint16_t min_port,
                  uint16_t max_port, kavorrpc::server::listener::SListenerOptions options,
                  boost::shared_ptr<posix::posix_manual_reset_event_t> bind_stop,
                  boost::shared_ptr<lin::IPairingManager> pairing,
                  int32_t handshake_timeout_ms = server::CMtlSessionFactory::kHandshakeTimeoutMs,
                  const kavorrpc::session_start_limits_t& limits = kavorrpc::session_start_limits_t());
    // The session factory's two lists (token sessions, certificate sessions), passed on unchanged.
    CMtlSslServer(const command_sets_t& jwt_command_sets, const command_sets_t& certificate_command_sets,
                  boost::shared_ptr<ICertStorage> store,
                  boost::shared_ptr<crypto::openssl::SICertVerifyer> verifier, uint16_t min_port,
                  uint16_t max_port, kavorrpc::server::listener::SListenerOptions options,
                  boost::shared_ptr<posix::posix_manual_reset_event_t> bind_stop,
                  boost::shared_ptr<lin::IPairingManager> pairing,
                  int32_t handshake_timeout_ms = server::CMtlSessionFactory::kHandshakeTimeoutMs,
                  const kavorrpc::session_start_limits_t& limits = kavorrpc::session_start_limits_t());
    // The kRPC server first (it stops everything), then the I/O context.
    ~CMtlSslServer();
    CMtlSslServer(const CMtlSslServer&) = delete;
    CMtlSslServer& operator=(const CMtlSslServer&) = delete;

    // CKRpcServer::Join; a failure gets the trace line "Failed to run MTL SSL server".
    void Run();

private:
    krpc_server_pair_t server_;
};

}  // namespace mtl
