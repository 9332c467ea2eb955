// StartMtlServer: the service process's start of its TLS command server on the service port:
// the fingerprint verifier over the certificate store, the "Transport" command set over the
// service's invoke dispatcher, the pairing manager that refuses every connection token, and the
// command server (mtl_ssl_server.h) on the one port, with reuse address and busy-port retries
// on, the any-address bound and no bind stop event (each retry waits its full 10 s):
//
//   const auto server = StartMtlServer(config.GetServicePort(), store, dispatcher);
//   // "Mtl server started on port [ 6960 ]" on "tpx"; listening; released at the stop
//
// The assembly's errors pass unchanged and nothing is logged then. Runs once, on the service
// process's main thread.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "service/certs/cert_storage.h"
#include "service/command_server/mtl_ssl_server.h"
#include "service/invoke/service_mtl_invoke_dispatcher.h"

// `handshake_timeout_ms` bounds each client's TLS handshake; `limits` the connections that have
// not started a session (the service passes its SessionStartTimeoutSec, MaxPendingSessionCount
// and MaxPendingSessionCountPerAddress).
boost::shared_ptr<mtl::CMtlSslServer> StartMtlServer(
    uint16_t port, const boost::shared_ptr<ICertStorage>& store,
    const boost::shared_ptr<mtl::CServiceMtlInvokeDispatcher>& dispatcher,
    int32_t handshake_timeout_ms = mtl::server::CMtlSessionFactory::kHandshakeTimeoutMs,
    const kavorrpc::session_start_limits_t& limits = kavorrpc::session_start_limits_t());
