#include "plugin/client/token_hqs_connections.h"

#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/cert_verifyer.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/streams/binary_stream.h"
#include "CommonLib/streams/value_encodings.h"
#include "CommonLib/text/string_ops.h"
#include "NetLib/netlib/identity_service_client.h"
#include "NetLib/netlib/open_id_configuration.h"
#include "NetLib/netlib/plugin_common_section.h"
#include "plugin/client/cert_collector_callback.h"
#include "plugin/client/hqs_stream.h"
#include "plugin/client/identity_service_connection_info.h"
#include "plugin/client/ssl_hqs_connection.h"
#include "plugin/config/authentication_context.h"
#include "plugin/module_path.h"

namespace plug_common {

namespace {

// The token as a text blob, then the server's result document; anything but success throws
// "Invalid authentication result: %1".
void SendAuthToken(const boost::shared_ptr<io::io_dev_t>& link, const std::string& token) {
    io::binary_stream_tt stream(link);
    io::write_string(stream, token);
    const int32_t result = ParseAuthenticationResult(io::read_string(stream));
    if (!IsAuthenticationSucceeded(result)) {
        throw exc::runtime_exc_t("Invalid authentication result: %1", AuthenticationResultToString(result));
    }
}

void SendProtocolTag(const boost::shared_ptr<io::io_dev_t>& transport, const std::string& tag) {
    io::binary_stream_tt stream(transport);
    io::write_string(stream, tag);
}

// The TCP connection under `mutex`; `connected` becomes the endpoint.
boost::shared_ptr<io::io_dev_t> OpenTransport(std::recursive_mutex& mutex,
                                              const io::net::CNetworkEndpoint& endpoint,
                                              const boost::shared_ptr<io::CNetworkReconnectCtx>& reconnect,
                                              io::net::CNetworkEndpoint& connected) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    try {
        auto transport = ConnectHqsTransport(endpoint, reconnect);
        connected = endpoint;
        return transport;
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to connect: [%1]", endpoint.ToString(), e);
    }
}

}  // namespace

CHqsIdentityServiceConnection::CHqsIdentityServiceConnection(
    const CHqsServer::Parameters& parameters, boost::shared_ptr<CHqsConnectionParams> login,
    boost::shared_ptr<IHqsFingerprintValidator> validator,
    boost::shared_ptr<io::CNetworkReconnectCtx> reconnect)
    : parameters_(parameters),
      login_(std::move(login)),
      endpointText_(parameters_.endpoint.ToString()),
      reconnect_(std::move(reconnect)),
      context_(crypto::openssl::MakeSslContext()),
      validator_(std::move(validator)) {
    logging::trace_t trace(plugin_common_section(), "Establishing SSL connection with HQS[" +
                                                        parameters_.id.ToAString() + "][" + endpointText_ +
                                                        "] with using identity service.");
    try {
        Establish();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to establish ssl connection with hqs server [%1].", endpointText_, e);
    }
    trace.close();
}

CHqsIdentityServiceConnection::~CHqsIdentityServiceConnection() = default;

void CHqsIdentityServiceConnection::Establish() {
    auto& log = plugin_common_section();
    const auto transport = OpenTransport(connectMutex_, parameters_.endpoint, reconnect_, connectedEndpoint_);
    log.message("Unencrypted connection to HQS at [%1] has been established.", connectedEndpoint_.ToString());
    log.message("Certificate has not been provided so far.");
    const auto collector =
        boost::make_shared<CCertCollectorCallback>(parameters_.endpoint.GetHost(), parameters_, validator_);
    try {
        log.message("Authenticating on HQS server [%1].", connectedEndpoint_.ToString());
        try {
            SendCertificateAuthenticationType(transport);
        } catch (const std::exception& e) {
            exc::rethrow_with_trace("Failed to send certificate authentication type.", e);
        }
        try {
            SendProtocolTag(transport, "JwtTokenAuthV1Tag");
        } catch (const std::exception& e) {
            exc::rethrow_with_message("Failed to send protocol type to server [%1].", endpointText_, e);
        }
        log.message("Establishing SSL connection.");
        context_->SetVerifier(collector);
        context_->LoadCaCertificates(parameters_.caVerification->GetAdditionalCertificatePaths(), true);
        // An exact device: a blob's read waits for its whole count across TLS records.
        link_ = context_->Connect(transport, false, true);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Unable to encrypt connection with backup server [%1].", endpointText_, e);
    }
    if (collector->GetVerificationInfo().IsEmpty()) {
        // No decision was made about the server: it must not get anything.
        throw exc::runtime_exc_t(
            "The backup server's certificate was not verified during the TLS handshake.");
    }
    verification_ = boost::make_shared<CCertificateVerificationInfo>(collector->GetVerificationInfo());
    if (!verification_->IsTrusted()) {
        verification_->GetError()->raise();
    }

    CForeignIdentityServiceConnectionInfo info;
    try {
        log.message("Getting identity service connection info");
        io::binary_stream_tt stream(link_);
        info = CForeignIdentityServiceConnectionInfo::FromXml(io::read_string(stream));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to receive identity service connection info.", e);
    }
    const std::vector<std::string> urls =
        GenerateOpenidConfigurationUrls(info, parameters_.endpoint.GetHost());
    log.message("Open id urls: %1", util::str_join(urls, ";"));
    if (!info.useTls) {
        throw exc::runtime_exc_t("Only TLS connections are allowed.");
    }
    CheckServerCertificate();
    const netlib::OpenIdConfiguration configuration = netlib::LoadOpenIdConfiguration(urls, info.certificate);
    log.message("Open id configuration: %1", configuration.ToString());
    const std::string moduleDirectory =
        boost::filesystem::path(GetModuleDirectory(false)).parent_path().string();
    netlib::CIdentityServiceClient request(configuration, info.certificate);
    const std::string token = request.AuthenticateViaIdentityService(
        login_->GetUser(), login_->GetDomain(), login_->GetPassword().Decrypt(),
        static_cast<int32_t>(configuration.gss_supported_mechanism), moduleDirectory);
    try {
        log.message("Sending auth token to HQS side.");
        CheckServerCertificate();
        SendAuthToken(link_, token);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Cannot send authorization token to Kavor server.", e);
    }
}

void CHqsIdentityServiceConnection::CheckServerCertificate() const {
    if (!GetServerCertificate()) {
        throw exc::runtime_exc_t("Cannot find Kavor server certificate.");
    }
}

boost::shared_ptr<crypto::openssl::CX509> CHqsIdentityServiceConnection::GetServerCertificate() const {
    return verification_ ? verification_->GetCertificate() : nullptr;
}

boost::shared_ptr<mtl::CMTLStream> CHqsIdentityServiceConnection::Connect() {
    CheckServerCertificate();
    return boost::make_shared<CHqsStream>(link_);
}

CSslWithRecoveryAuthTokenHqsConnection::CSslWithRecoveryAuthTokenHqsConnection(
    const CHqsServer::Parameters& parameters, boost::shared_ptr<io::CNetworkReconnectCtx> reconnect)
    : parameters_(parameters), reconnect_(std::move(reconnect)) {
    const std::string endpoint = parameters_.endpoint.ToString();
    logging::trace_t trace(plugin_common_section(), "Establishing SSL connection with HQS[" +
                                                        parameters_.id.ToAString() + "][" + endpoint +
                                                        "] using recovery authorization token");
    try {
        Establish();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to establish ssl connection with hqs server [%1]", endpoint, e);
    }
    trace.close();
}

CSslWithRecoveryAuthTokenHqsConnection::~CSslWithRecoveryAuthTokenHqsConnection() = default;

void CSslWithRecoveryAuthTokenHqsConnection::Establish() {
    auto& log = plugin_common_section();
    const std::string endpoint = parameters_.endpoint.ToString();
    const auto transport = OpenTransport(connectMutex_, parameters_.endpoint, reconnect_, connectedEndpoint_);
    log.message("Unencrypted connection to HQS at [%1] has been established", connectedEndpoint_.ToString());
    // Nothing about the chain is decided here: the token's accessor pins the certificate.
    const auto crawler = boost::make_shared<crypto::openssl::CCertCrawler>();
    try {
        log.message("Authenticating on HQS server [%1]", connectedEndpoint_.ToString());
        try {
            SendCertificateAuthenticationType(transport);
        } catch (const std::exception& e) {
            exc::rethrow_with_trace("Failed to send certificate authentication type", e);
        }
        try {
            SendProtocolTag(transport, "TokenAuthV1");
        } catch (const std::exception& e) {
            exc::rethrow_with_message("Failed to send protocol type to server [%1]", endpoint, e);
        }
        log.message("Establishing SSL connection");
        context_.SetVerifier(crawler);
        link_ = context_.Connect(transport, false, true);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Unable to encrypt connection with backup server [%1]", endpoint, e);
    }
    const auto& recovery = parameters_.recoveryAuthentication;
    if (!recovery) {
        throw exc::runtime_exc_t("No recovery token accessor is available.");
    }
    const std::string token = recovery->GetRecoveryToken(crawler->GetCertificate());
    try {
        SendAuthToken(link_, token);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Cannot send authorization token to HQS", e);
    }
}

boost::shared_ptr<mtl::CMTLStream> CSslWithRecoveryAuthTokenHqsConnection::Connect() {
    return boost::make_shared<CHqsStream>(link_);
}

}  // namespace plug_common
