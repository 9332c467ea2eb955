#include "service/command_server/start_mtl_server.h"

#include <boost/make_shared.hpp>

#include "mtl/transport_command_set.h"
#include "service/certs/pairing_manager.h"
#include "service/certs/storage_fingerprint_verifier.h"
#include "service/tpx_section.h"

boost::shared_ptr<mtl::CMtlSslServer> StartMtlServer(
    uint16_t port, const boost::shared_ptr<ICertStorage>& store,
    const boost::shared_ptr<mtl::CServiceMtlInvokeDispatcher>& dispatcher, int32_t handshake_timeout_ms,
    const kavorrpc::session_start_limits_t& limits) {
    const auto verifier = boost::make_shared<CStorageFingerprintVerifier>(store);
    const mtl::command_sets_t command_sets{boost::make_shared<mtl::CMtlCommandSet>(dispatcher)};
    const auto pairing = boost::make_shared<CDummyPairingManager>();
    kavorrpc::server::listener::SListenerOptions options;
    options.reuse_address = true;
    options.retry_busy_port = true;
    const auto server = boost::make_shared<mtl::CMtlSslServer>(
        command_sets, store, verifier, port, port, options, nullptr, pairing, handshake_timeout_ms, limits);
    service::tpx_section().message("Mtl server started on port [ %1 ]", port);
    return server;
}
