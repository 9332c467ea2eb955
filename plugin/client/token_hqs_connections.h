// The links to the central backup server on which the client proves itself with a token
// instead of a client certificate. Both open like plug_common::CSslHqsConnection (a
// reconnectable TCP connection through the kRPC transport, the tag "CERT" with its
// acknowledge), then name their protocol and run the TLS handshake without a client
// certificate:
//
//   plug_common::CHqsIdentityServiceConnection          "JwtTokenAuthV1Tag": the server tells
//       where its identity service is (CForeignIdentityServiceConnectionInfo), the client gets
//       an access token there with the login values and presents it;
//   plug_common::CSslWithRecoveryAuthTokenHqsConnection  "TokenAuthV1": the client presents
//       the configured recovery token, handed out only for the pinned server certificate.
//
//   auto connection = boost::make_shared<plug_common::CHqsIdentityServiceConnection>(
//       parameters, login, validator, reconnect);     // throws unless authenticated
//   auto commands = connection->Connect();            // a CHqsStream over the TLS link
//
// Bytes after the transport's preamble (integers little-endian): → 43 45 52 54; ← int32
// acknowledge; → the protocol name as a text blob; TLS; [← the connection information]; → the
// token as a text blob; ← the "ForeignSslAuthResult" document.
//
// The identity-service connection trusts the server by its CA chain or, for a self-signed
// server or one whose issuer is unknown, by the fingerprint validator; it sends nothing over
// the link to a server it does not trust. The whole sequence runs in the constructing thread
// without a time-out. Log section "plugin_common"; tokens and passwords are never logged.
#pragma once

#include <mutex>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/crypto/openssl/ssl_context.h"
#include "CommonLib/streams/io_dev.h"
#include "network/network_endpoint.h"
#include "network/network_reconnect_ctx.h"
#include "plugin/client/certificate_verification_info.h"
#include "plugin/client/hqs_connection.h"
#include "plugin/client/hqs_connection_params.h"
#include "plugin/config/fingerprint_validator.h"
#include "plugin/config/hqs_server.h"

namespace plug_common {

class CHqsIdentityServiceConnection : public IHqsConnection {
public:
    // `parameters` must hold a caVerification record.
    CHqsIdentityServiceConnection(const CHqsServer::Parameters& parameters,
                                  boost::shared_ptr<CHqsConnectionParams> login,
                                  boost::shared_ptr<IHqsFingerprintValidator> validator,
                                  boost::shared_ptr<io::CNetworkReconnectCtx> reconnect);
    ~CHqsIdentityServiceConnection() override;

    // A new CHqsStream over the link; "Cannot find Kavor server certificate." without one.
    boost::shared_ptr<mtl::CMTLStream> Connect() override;
    boost::shared_ptr<CCertificateVerificationInfo> GetCertificateVerificationInfo() const {
        return verification_;
    }
    boost::shared_ptr<crypto::openssl::CX509> GetServerCertificate() const;

private:
    void Establish();
    void CheckServerCertificate() const;

    const CHqsServer::Parameters parameters_;
    const boost::shared_ptr<CHqsConnectionParams> login_;
    const std::string endpointText_;
    const boost::shared_ptr<io::CNetworkReconnectCtx> reconnect_;
    std::recursive_mutex connectMutex_;  // held while the TCP connection opens
    io::net::CNetworkEndpoint connectedEndpoint_;
    boost::shared_ptr<io::io_dev_t> link_;
    const boost::shared_ptr<crypto::openssl::CSslContext> context_;
    boost::shared_ptr<CCertificateVerificationInfo> verification_;
    const boost::shared_ptr<IHqsFingerprintValidator> validator_;
};

class CSslWithRecoveryAuthTokenHqsConnection : public IHqsConnection {
public:
    // The token comes from the parameters' recoveryAuthentication, which must hold an accessor.
    CSslWithRecoveryAuthTokenHqsConnection(const CHqsServer::Parameters& parameters,
                                           boost::shared_ptr<io::CNetworkReconnectCtx> reconnect);
    ~CSslWithRecoveryAuthTokenHqsConnection() override;

    boost::shared_ptr<mtl::CMTLStream> Connect() override;

private:
    void Establish();

    const CHqsServer::Parameters parameters_;
    const boost::shared_ptr<io::CNetworkReconnectCtx> reconnect_;
    std::recursive_mutex connectMutex_;  // held while the TCP connection opens
    io::net::CNetworkEndpoint connectedEndpoint_;
    boost::shared_ptr<io::io_dev_t> link_;
    crypto::openssl::CSslContext context_;
};

}  // namespace plug_common
