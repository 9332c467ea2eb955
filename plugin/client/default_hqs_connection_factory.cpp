#include "plugin/client/default_hqs_connection_factory.h"

#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/crypto/openssl/key_pem.h"
#include "CommonLib/crypto/openssl/pkcs12.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/trace.h"
#include "NetLib/netlib/plugin_common_section.h"
#include "plugin/client/session_type.h"
#include "plugin/client/ssl_hqs_connection.h"
#include "plugin/client/token_hqs_connections.h"

namespace plug_common {

namespace {

std::string TextOf(const CAuthenticationContext::bytes_ptr_t& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

boost::shared_ptr<IHqsConnection> CertificateConnection(
    const CHqsServer::Parameters& parameters, const CAuthenticationContext& context,
    const boost::shared_ptr<io::CNetworkReconnectCtx>& reconnect, int32_t timeoutMs) {
    const auto certificate = crypto::openssl::CX509::CreateFromPem(TextOf(context.GetCertificate()));
    const auto key = crypto::openssl::PrivateKeyFromPem(TextOf(context.GetPrivateKey()), boost::none);
    return boost::make_shared<CSslHqsConnection>(parameters, certificate, key, reconnect, timeoutMs);
}

}  // namespace

CDbEntityAuthContext::CDbEntityAuthContext(boost::shared_ptr<CAuthenticationContext> context, bool notFound)
    : context_(std::move(context)), notFound_(notFound) {}

boost::shared_ptr<CDbEntityAuthContext> CDbEntityAuthContext::Create(const CHqsServer::Parameters& parameters,
                                                                     const std::string& entityName) {
    const auto found = parameters.entityContexts.find(entityName);
    if (found == parameters.entityContexts.end()) {
        return boost::make_shared<CDbEntityAuthContext>(nullptr, true);
    }
    return boost::make_shared<CDbEntityAuthContext>(found->second, false);
}

boost::shared_ptr<CAuthenticationContext> CDbEntityAuthContext::GetContext() const {
    if (!context_) {
        throw exc::runtime_exc_t("Entity specific authentication context was not initialised");
    }
    return context_;
}

boost::shared_ptr<CHqsConnectionParams> MakeHqsConnectionParams(
    const CHqsServer::Parameters& parameters, const boost::shared_ptr<CHqsCredentials>& credentials,
    const boost::shared_ptr<CHqsBackupRecoveryAuthData>& recovery) {
    if (recovery && !recovery->GetUser().empty()) {
        plugin_common_section().message("Use recovery data");
        return boost::make_shared<CHqsConnectionParams>(recovery->GetUser(), recovery->GetDomain(),
                                                        parameters.hostName, recovery->GetPassword(),
                                                        parameters.endpoint);
    }
    plugin_common_section().message("Use default data");
    return boost::make_shared<CHqsConnectionParams>(credentials->GetUser(), credentials->GetDomain(),
                                                    parameters.hostName, credentials->GetPassword(),
                                                    parameters.endpoint);
}

CDefaultHqsConnectionFactory::CDefaultHqsConnectionFactory(
    boost::shared_ptr<IHqsFingerprintValidator> validator)
    : validator_(std::move(validator)) {}

CDefaultHqsConnectionFactory::~CDefaultHqsConnectionFactory() = default;

boost::shared_ptr<IHqsConnection> CDefaultHqsConnectionFactory::CreateConnection(
    const boost::shared_ptr<CHqsServer::Parameters>& parameters,
    const boost::shared_ptr<io::CNetworkReconnectCtx>& reconnect, uint32_t sessionType, int32_t timeoutMs) {
    return CreateConnection(parameters, reconnect, sessionType, boost::make_shared<CDbEntityAuthContext>(),
                            timeoutMs);
}

boost::shared_ptr<IHqsConnection> CDefaultHqsConnectionFactory::CreateConnection(
    const boost::shared_ptr<CHqsServer::Parameters>& parameters,
    const boost::shared_ptr<io::CNetworkReconnectCtx>& reconnect, uint32_t sessionType,
    const boost::shared_ptr<CDbEntityAuthContext>& entity, int32_t timeoutMs) {
    // A backup job never logs in with the recovery data.
    const auto recovery = sessionType == Backup ? nullptr : parameters->recoveryAuthentication;
    return CreateConnection(boost::make_shared<CHqsCredentials>(*parameters), recovery, parameters, reconnect,
                            sessionType, entity, timeoutMs);
}

boost::shared_ptr<IHqsConnection> CDefaultHqsConnectionFactory::CreateConnection(
    const boost::shared_ptr<CHqsCredentials>& credentials,
    const boost::shared_ptr<CHqsBackupRecoveryAuthData>& recovery,
    const boost::shared_ptr<CHqsServer::Parameters>& parameters,
    const boost::shared_ptr<io::CNetworkReconnectCtx>& reconnect, uint32_t sessionType, int32_t timeoutMs) {
    return CreateConnection(credentials, recovery, parameters, reconnect, sessionType,
                            boost::make_shared<CDbEntityAuthContext>(), timeoutMs);
}

boost::shared_ptr<IHqsConnection> CDefaultHqsConnectionFactory::CreateConnection(
    const boost::shared_ptr<CHqsCredentials>& credentials,
    const boost::shared_ptr<CHqsBackupRecoveryAuthData>& recovery,
    const boost::shared_ptr<CHqsServer::Parameters>& parameters,
    const boost::shared_ptr<io::CNetworkReconnectCtx>& reconnect, uint32_t /*sessionType*/,
    const boost::shared_ptr<CDbEntityAuthContext>& entity, int32_t timeoutMs) {
    auto& log = plugin_common_section();
    if (recovery && recovery->HasTokenAccessor()) {
        logging::trace_t trace(log, "Creating SSL HQS connection (recovery token)");
        auto connection = boost::make_shared<CSslWithRecoveryAuthTokenHqsConnection>(*parameters, reconnect);
        trace.ok();
        return connection;
    }
    if (!recovery) {
        if (entity && entity->IsSpecified()) {
            logging::trace_t trace(log, "Creating SSL HQS connection with entity specific certificate");
            if (entity->IsNotFound()) {
                throw exc::runtime_exc_t(
                    "Requested entity specific authentication context was not configured");
            }
            auto connection = CertificateConnection(*parameters, *entity->GetContext(), reconnect, timeoutMs);
            trace.ok();
            return connection;
        }
        if (parameters->defaultEntityContext) {
            logging::trace_t trace(log, "Creating SSL HQS connection");
            auto connection =
                CertificateConnection(*parameters, *parameters->defaultEntityContext, reconnect, timeoutMs);
            trace.ok();
            return connection;
        }
        if (parameters->certificate) {
            logging::trace_t trace(log, "Creating SSL HQS connection");
            const auto container = crypto::openssl::CPkcs12::FromDer(*parameters->certificate, "");
            auto connection =
                boost::make_shared<CSslHqsConnection>(*parameters, container, reconnect, timeoutMs);
            trace.ok();
            return connection;
        }
    }
    logging::trace_t trace(log, "Creating regular HQS connection");
    auto connection = boost::make_shared<CHqsIdentityServiceConnection>(
        *parameters, MakeHqsConnectionParams(*parameters, credentials, recovery), validator_, reconnect);
    trace.ok();
    return connection;
}

}  // namespace plug_common
