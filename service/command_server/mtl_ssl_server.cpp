/*
 * Builds the RPC server that accepts MTL sessions over TLS on a port from a given range, and runs
 * it until it ends. CreateKRpcServer does the wiring: it wraps the certificate store and pairing
 * manager for the session factory, starts the listener, and joins the listener and the server
 * through one shared accept queue. CMtlSslServer does all of this in its constructor, so an object
 * that exists has a started listener, and Run only waits. Failures at either stage are rethrown
 * with context added to the original message.
 */
#include "service/command_server/mtl_ssl_server.h"

#include <set>
#include <string>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "network/network_reconnect_global_state.h"
#include "network/network_trottling_ctx.h"
#include "service/certs/mtl_cert_storage.h"

namespace mtl {

namespace {

boost::shared_ptr<server::IMtlCertStorage> CreateMtlCertStorage(
    const boost::shared_ptr<ICertStorage>& store,
    const boost::shared_ptr<crypto::openssl::SICertVerifyer>& verifier) {
    return boost::make_shared<server::CMtlCertStorage>(store, verifier);
}

boost::shared_ptr<server::IMtlPairingManager> CreateMtlPairingManager(
    const boost::shared_ptr<lin::IPairingManager>& pairing) {
    return boost::make_shared<server::CMtlPairingManager>(pairing);
}

kavorrpc::ISessionFactory::ptr_t CreateMtlSessionFactory(
    const boost::shared_ptr<server::IMtlCertStorage>& storage,
    const boost::shared_ptr<server::IMtlPairingManager>& pairing, const command_sets_t& jwt_command_sets,
    const command_sets_t& certificate_command_sets, int32_t handshake_timeout_ms) {
    // The default-built sleep_t fills the position before the timeout. A caller that wants to
    // control the delays after a refusal passes its own function there.
    return boost::make_shared<server::CMtlSessionFactory>(
        storage, pairing, jwt_command_sets, certificate_command_sets, server::CMtlSessionFactory::sleep_t(),
        handshake_timeout_ms);
}

boost::shared_ptr<io::CNetworkTrottlingCtx> CreateNetworkTrottlingCtx() {
    return boost::make_shared<io::CNetworkTrottlingCtx>();
}

boost::shared_ptr<io::CNetworkReconnectGlobalState> CreateNetworkReconnectGlobalState() {
    return boost::make_shared<io::CNetworkReconnectGlobalState>();
}

// Takes a single listener and puts it into the list that the server expects. The queue must be the
// same object the listener was given, or accepted connections would never reach the server.
boost::shared_ptr<kavorrpc::CKRpcServer> CreateKRpcServerObject(
    const kavorrpc::server::listener::IKRpcPortListener::ptr_t& listener,
    const boost::shared_ptr<kavorrpc::server::listener::accept_queue_t>& queue,
    const kavorrpc::server::CConnectionForwarderMap::ptr_t& forwarders,
    const kavorrpc::ISessionFactory::ptr_t& session_factory,
    const boost::shared_ptr<boost::asio::io_context>& io_context,
    const boost::shared_ptr<io::CNetworkTrottlingCtx>& throttling,
    const boost::shared_ptr<io::CNetworkReconnectGlobalState>& reconnect_state,
    const kavorrpc::session_start_limits_t& limits) {
    return boost::make_shared<kavorrpc::CKRpcServer>(kavorrpc::CKRpcServer::listeners_t{listener}, queue,
                                                     forwarders, session_factory, io_context, throttling,
                                                     reconnect_state, limits);
}

// " <class>" for each class name of both lists, each once.
std::string class_names_of(const command_sets_t& first, const command_sets_t& second) {
    // The set removes names found in both lists and sorts the rest: lists {B, A} and {A} give " A
    // B". Two empty lists give an empty text. The leading space lets the result follow "Classes:"
    // directly.
    std::set<std::string> names;
    for (const command_sets_t* sets : {&first, &second}) {
        for (const IMTLCommandSet::ptr_t& set : *sets) {
            names.insert(set->GetClassName());
        }
    }
    std::string text;
    for (const std::string& name : names) {
        text += " " + name;
    }
    return text;
}

}  // namespace

// Fills server with the io_context as first and the RPC server as second. The second is assigned
// last, so when this throws it has not been replaced, while first may already hold a new
// io_context.
void CreateKRpcServer(krpc_server_pair_t& server, const command_sets_t& jwt_command_sets,
                      const command_sets_t& certificate_command_sets,
                      const boost::shared_ptr<ICertStorage>& store,
                      const boost::shared_ptr<crypto::openssl::SICertVerifyer>& verifier, uint16_t min_port,
                      uint16_t max_port, kavorrpc::server::listener::SListenerOptions options,
                      const boost::shared_ptr<posix::posix_manual_reset_event_t>& bind_stop,
                      const kavorrpc::server::CConnectionForwarderMap::ptr_t& forwarders,
                      const boost::shared_ptr<lin::IPairingManager>& pairing, int32_t handshake_timeout_ms,
                      const kavorrpc::session_start_limits_t& limits) {
    try {
        const auto pair = store->GetServerCertificateAndKey();
        // The pair is fetched only for this check, and sessions get at the store through
        // cert_storage. Checking first means that a missing certificate or key is reported before
        // any port is taken.
        if (!pair || !pair->certificate || !pair->key) {
            throw exc::runtime_exc_t("The MTL server certificate & key are not available.");
        }
        const auto cert_storage = CreateMtlCertStorage(store, verifier);
        const auto pairing_manager = CreateMtlPairingManager(pairing);
        const auto session_factory = CreateMtlSessionFactory(cert_storage, pairing_manager, jwt_command_sets,
                                                             certificate_command_sets, handshake_timeout_ms);
        const auto throttling = CreateNetworkTrottlingCtx();
        const auto reconnect_state = CreateNetworkReconnectGlobalState();
        server.first = boost::make_shared<boost::asio::io_context>();
        // The listener takes no more than the server thread has caught up with: what it holds for
        // them (a socket and a cancellation pipe each) stays well within the descriptor reserve.
        const auto queue =
            boost::make_shared<kavorrpc::server::listener::accept_queue_t>(kAcceptQueueCapacity);
        // The listener puts accepted connections into the queue and the server created below takes
        // them out. bind_stop is handed on to the listener for its start.
        const auto listener = boost::make_shared<kavorrpc::server::listener::CKRpcExclusivePortListener>(
            min_port, max_port, options, bind_stop, queue);
        // Blocks until the listener reports how its start went. The server is created only after a
        // success, so it is never built over a listener that failed to start.
        if (!listener->WaitStarted()) {
            throw exc::runtime_exc_t("Failed to start Kavor RPC Server listener");
        }
        server.second = CreateKRpcServerObject(listener, queue, forwarders, session_factory, server.first,
                                               throttling, reconnect_state, limits);
    } catch (const std::exception& e) {
        // The context names the command classes and the ports, for example "Classes: A B, port
        // range: [1000-1010]", so that a failed start can be told apart from that of another
        // server in the same log.
        exc::rethrow_with_trace("Failed to initialize MTL SSL server. Classes:" +
                                    class_names_of(jwt_command_sets, certificate_command_sets) +
                                    ", port range: [" + std::to_string(min_port) + "-" +
                                    std::to_string(max_port) + "]",
                                e);
    }
}

// Passes the one list twice, so clients with a JWT and clients with a certificate get the same
// commands. Use the other constructor to give them different ones.
CMtlSslServer::CMtlSslServer(const command_sets_t& command_sets, boost::shared_ptr<ICertStorage> store,
                             boost::shared_ptr<crypto::openssl::SICertVerifyer> verifier, uint16_t min_port,
                             uint16_t max_port, kavorrpc::server::listener::SListenerOptions options,
                             boost::shared_ptr<posix::posix_manual_reset_event_t> bind_stop,
                             boost::shared_ptr<lin::IPairingManager> pairing, int32_t handshake_timeout_ms,
                             const kavorrpc::session_start_limits_t& limits)
    : CMtlSslServer(command_sets, command_sets, std::move(store), std::move(verifier), min_port, max_port,
                    options, std::move(bind_stop), std::move(pairing), handshake_timeout_ms, limits) {}

CMtlSslServer::CMtlSslServer(const command_sets_t& jwt_command_sets,
                             const command_sets_t& certificate_command_sets,
                             boost::shared_ptr<ICertStorage> store,
                             boost::shared_ptr<crypto::openssl::SICertVerifyer> verifier, uint16_t min_port,
                             uint16_t max_port, kavorrpc::server::listener::SListenerOptions options,
                             boost::shared_ptr<posix::posix_manual_reset_event_t> bind_stop,
                             boost::shared_ptr<lin::IPairingManager> pairing, int32_t handshake_timeout_ms,
                             const kavorrpc::session_start_limits_t& limits) {
    // If this throws, the constructor fails and no object exists, so Run can rely on
    // server_.second being set. Code that needs its own forwarder map calls CreateKRpcServer
    // directly.
    CreateKRpcServer(server_, jwt_command_sets, certificate_command_sets, store, verifier, min_port, max_port,
                     options, bind_stop, kavorrpc::server::CreateConnectionForwarderMap(), pairing,
                     handshake_timeout_ms, limits);
}

CMtlSslServer::~CMtlSslServer() {
    // The server goes first because it was built over the io_context and may still use it while it
    // shuts down. Letting go of the context first would turn that order round.
    server_.second.reset();
    server_.first.reset();
}

// Blocks the calling thread in Join until the server has ended. The port is already taken by then,
// so a failure to bind shows up in the constructor and not here.
void CMtlSslServer::Run() {
    try {
        server_.second->Join();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to run MTL SSL server", e);
    }
}

}  // namespace mtl
