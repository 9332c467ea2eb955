// plug_common::CSslHqsConnection: the link to the central backup server on which the client
// proves its identity with a certificate. Building one opens it completely: a reconnectable
// TCP connection through the kRPC transport, the authentication type tag "CERT", the exchange
// "AuthenticationProtocolV3" with the client certificate's SHA-1 thumbprint (answered by a
// "ForeignSslAuthResult" document), then a TLS handshake in which the client presents its
// certificate and checks the server's with plug_common::CHqsSslCertificateVerifier:
//
//   auto connection = boost::make_shared<plug_common::CSslHqsConnection>(
//       parameters, certificate, key, reconnect, 120000);     // throws unless authenticated
//   auto commands = connection->Connect();
//
// Bytes after the transport's own preamble (integers little-endian): → 43 45 52 54; ← int32
// acknowledge (-1 accepted); → u32 24, u32 24, "AuthenticationProtocolV3"; → u32 40, u32 40,
// the thumbprint; ← the result document in the blob form; then TLS.
//
// The exchange and the handshake run on a worker thread ("Establish connect to HQS %1 by
// certificate.") that the constructor joins within the time-out (negative: no limit); when the
// time-out passes first the transport device is closed, the worker ends, and the constructor
// raises "Error by timeout.". Every failure of the open is wrapped in the message line "Failed
// to connect to Kavor Hqs server by certificate."; a missing certificate or key fails before
// any network activity. Log section "plugin_common". Nothing is retried here.
//
// The TLS device is exact: a read returns once its whole count arrived, across TLS records.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/crypto/openssl/evp_key.h"
#include "CommonLib/crypto/openssl/pkcs12.h"
#include "CommonLib/crypto/openssl/ssl_context.h"
#include "CommonLib/crypto/openssl/ssl_io_dev.h"
#include "CommonLib/streams/io_dev.h"
#include "network/network_endpoint.h"
#include "network/network_reconnect_ctx.h"
#include "plugin/client/hqs_connection.h"
#include "plugin/config/hqs_server.h"

namespace plug_common {

// The server's verdict on the plain-text authentication.
enum AuthenticationResult : int32_t { Success = 0, PersonalCertificateNotFound = 1, InvalidToken = 2 };

// The integer of the "Result" attribute of the root "ForeignSslAuthResult" of `reply`. Failures
// ("XML root node [%1] was not found.", "Attribute value is not specified. Attribute: [%1].")
// get the trace line "Failed to deserial from xml str: %1" (the reply).
int32_t ParseAuthenticationResult(const std::string& reply);
bool IsAuthenticationSucceeded(int32_t result);
// "Success", "PersonalCertificateNotFound", "InvalidToken"; another value raises
// exc::runtime_exc_t "Unknown auth result: %1" with the trace line "Failed to convert to str.".
std::string AuthenticationResultToString(int32_t result);

// The steps every link to the backup server opens with: the reconnectable TCP connection through
// the kRPC transport (a new I/O context and throttling context, mode 0), and the authentication
// type tag "CERT" with the server's acknowledge. Callers add their own lines to the errors.
boost::shared_ptr<io::io_dev_t> ConnectHqsTransport(
    const io::net::CNetworkEndpoint& endpoint, const boost::shared_ptr<io::CNetworkReconnectCtx>& reconnect);
void SendCertificateAuthenticationType(const boost::shared_ptr<io::io_dev_t>& transport);

class CSslHqsConnection : public IHqsConnection {
public:
    // The certificate and key of the container.
    CSslHqsConnection(const CHqsServer::Parameters& parameters,
                      const boost::shared_ptr<crypto::openssl::CPkcs12>& container,
                      boost::shared_ptr<io::CNetworkReconnectCtx> reconnect, int32_t timeoutMs);
    // `parameters` must hold a caVerification record.
    CSslHqsConnection(const CHqsServer::Parameters& parameters,
                      boost::shared_ptr<crypto::openssl::CX509> certificate,
                      boost::shared_ptr<crypto::openssl::CEvpPrivateKey> privateKey,
                      boost::shared_ptr<io::CNetworkReconnectCtx> reconnect, int32_t timeoutMs);
    ~CSslHqsConnection() override;

    // A new CHqsStream over the TLS device.
    boost::shared_ptr<mtl::CMTLStream> Connect() override;

private:
    void Open(int32_t timeoutMs);
    void Establish(const boost::shared_ptr<io::io_dev_t>& transport);

    std::mutex connectMutex_;  // held while the TCP connection opens
    const CHqsServer::Parameters parameters_;
    const boost::shared_ptr<io::CNetworkReconnectCtx> reconnect_;
    const boost::shared_ptr<crypto::openssl::CX509> certificate_;
    const boost::shared_ptr<crypto::openssl::CEvpPrivateKey> privateKey_;
    crypto::openssl::CSslContext context_;
    boost::shared_ptr<io::io_dev_t> tlsDevice_;  // written by the worker, read after its join
    io::net::CNetworkEndpoint connectedEndpoint_;
};

}  // namespace plug_common
