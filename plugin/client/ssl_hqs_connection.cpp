#include "plugin/client/ssl_hqs_connection.h"

#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/ack_codes.h"
#include "CommonLib/streams/binary_stream.h"
#include "CommonLib/streams/close_dev.h"
#include "CommonLib/streams/exact_transfer.h"
#include "CommonLib/streams/value_encodings.h"
#include "CommonLib/streams/xml_attributes.h"
#include "CommonLib/streams/xml_document.h"
#include "CommonLib/threads/worker_thread.h"
#include "NetLib/netlib/plugin_common_section.h"
#include "network/network_trottling_ctx.h"
#include "plugin/client/hqs_ssl_certificate_verifier.h"
#include "plugin/client/hqs_stream.h"
#include "rpc/client_connection.h"

namespace plug_common {

namespace {

// "CERT" as one little-endian 32-bit value.
constexpr uint32_t kCertificateAuthType = 0x54524543;

std::string braced(const guid::guid_t& id) {
    return id.ToAString();
}

}  // namespace

int32_t ParseAuthenticationResult(const std::string& reply) {
    try {
        const CXmlDocument document(reply);
        return xmlpp::GetIntAttribute(document.GetRootNode("ForeignSslAuthResult"), "Result");
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to deserial from xml str: %1", reply, e);
    }
}

bool IsAuthenticationSucceeded(int32_t result) {
    return result == Success;
}

std::string AuthenticationResultToString(int32_t result) {
    try {
        switch (result) {
            case Success:
                return "Success";
            case PersonalCertificateNotFound:
                return "PersonalCertificateNotFound";
            case InvalidToken:
                return "InvalidToken";
            default:
                throw exc::runtime_exc_t("Unknown auth result: %1", result);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to convert to str.", e);
    }
}

boost::shared_ptr<io::io_dev_t> ConnectHqsTransport(
    const io::net::CNetworkEndpoint& endpoint, const boost::shared_ptr<io::CNetworkReconnectCtx>& reconnect) {
    return kavorrpc::ConnectToEndpoint(boost::make_shared<boost::asio::io_context>(),
                                       kavorrpc::STargetEndpoint(endpoint),
                                       boost::make_shared<io::CNetworkTrottlingCtx>(), nullptr, reconnect, 0);
}

void SendCertificateAuthenticationType(const boost::shared_ptr<io::io_dev_t>& transport) {
    io::binary_stream_tt stream(transport);
    io::write_exact(stream, &kCertificateAuthType, sizeof kCertificateAuthType);
    ReceiveAck(stream);
}

CSslHqsConnection::CSslHqsConnection(const CHqsServer::Parameters& parameters,
                                     const boost::shared_ptr<crypto::openssl::CPkcs12>& container,
                                     boost::shared_ptr<io::CNetworkReconnectCtx> reconnect, int32_t timeoutMs)
    : CSslHqsConnection(parameters, container ? container->GetCertificate() : nullptr,
                        container ? container->GetPrivateKey() : nullptr, std::move(reconnect), timeoutMs) {}

CSslHqsConnection::CSslHqsConnection(const CHqsServer::Parameters& parameters,
                                     boost::shared_ptr<crypto::openssl::CX509> certificate,
                                     boost::shared_ptr<crypto::openssl::CEvpPrivateKey> privateKey,
                                     boost::shared_ptr<io::CNetworkReconnectCtx> reconnect, int32_t timeoutMs)
    : parameters_(parameters),
      reconnect_(std::move(reconnect)),
      certificate_(std::move(certificate)),
      privateKey_(std::move(privateKey)) {
    try {
        if (!certificate_) {
            throw exc::runtime_exc_t("No certificate is available for connection to backup server.");
        }
        if (!privateKey_ || privateKey_->GetKey() == nullptr) {
            throw exc::runtime_exc_t(
                "The certificate used to connect to backup server has no valid private key.");
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to prepare certificate for HQS server [%1].", braced(parameters_.id),
                                e);
    }
    plugin_common_section().message("Connect to hqs[%1] by certificate with fingerprint: %2",
                                    braced(parameters_.id), certificate_->GetSha1Thumbprint());
    Open(timeoutMs);
}

CSslHqsConnection::~CSslHqsConnection() = default;

boost::shared_ptr<mtl::CMTLStream> CSslHqsConnection::Connect() {
    return boost::make_shared<CHqsStream>(tlsDevice_);
}

void CSslHqsConnection::Open(int32_t timeoutMs) {
    const std::string endpoint = parameters_.endpoint.ToString();
    try {
        boost::shared_ptr<io::io_dev_t> transport;
        {
            std::lock_guard<std::mutex> lock(connectMutex_);
            try {
                transport = ConnectHqsTransport(parameters_.endpoint, reconnect_);
                connectedEndpoint_ = parameters_.endpoint;
                plugin_common_section().message("Established reconnectable TCP connection to HQS at %1.",
                                                endpoint);
            } catch (const std::exception& e) {
                exc::rethrow_with_message("Failed to connect: %1", endpoint, e);
            }
        }
        try {
            SendCertificateAuthenticationType(transport);
        } catch (const std::exception& e) {
            exc::rethrow_with_trace("Failed to send certificate authentication type", e);
        }
        synch::Thread worker([this, transport] { Establish(transport); },
                             "Establish connect to HQS " + endpoint + " by certificate.");
        if (!worker.Join(timeoutMs)) {
            plugin_common_section().message("Force stop establish connection to backup server.");
            // The worker's pending read or write fails once the device is closed, so the
            // worker's destructor join below ends.
            io::close_dev_logged(transport);
            throw exc::runtime_exc_t("Error by timeout.");
        }
        if (worker.HasError()) {
            worker.RethrowError();
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to connect to Kavor Hqs server by certificate.", e);
    }
}

void CSslHqsConnection::Establish(const boost::shared_ptr<io::io_dev_t>& transport) {
    const std::string endpoint = parameters_.endpoint.ToString();
    try {
        try {
            const std::string thumbprint = certificate_->GetSha1Thumbprint();
            plugin_common_section().message("Authenticating against backup server [%1] with certificate [%2]",
                                            endpoint, thumbprint);
            try {
                io::binary_stream_tt stream(transport);
                io::write_string(stream, "AuthenticationProtocolV3");
                io::write_string(stream, thumbprint);
                const int32_t result = ParseAuthenticationResult(io::read_string(stream));
                if (!IsAuthenticationSucceeded(result)) {
                    throw exc::runtime_exc_t("Bad authentication result: %1",
                                             AuthenticationResultToString(result));
                }
            } catch (const std::exception& e) {
                exc::rethrow_with_trace("%1: Failed to perform handshake with HQS server.",
                                        "CSslHqsConnection", e);
            }
            context_.SetVerifier(
                boost::make_shared<CHqsSslCertificateVerifier>(certificate_, parameters_.caVerification));
            context_.LoadCaCertificates(parameters_.caVerification->GetAdditionalCertificatePaths(), true);
            context_.UseCertificate(certificate_->GetX509());
            context_.UsePrivateKey(privateKey_->GetKey());
            // An exact device: a frame's read waits for its whole count across TLS records.
            tlsDevice_ = context_.Connect(transport, false, true);
        } catch (const std::exception& e) {
            exc::rethrow_with_message("Unable to authenticate on backup server %1.", endpoint, e);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to establish connection to %1", endpoint, e);
    }
}

}  // namespace plug_common
