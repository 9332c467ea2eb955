// plug_common::CDefaultHqsConnectionFactory: the general connection factory of the backup-server
// client. It chooses, in this order, the kind of authenticated link to open:
//
//   1. recovery data with a token accessor       CSslWithRecoveryAuthTokenHqsConnection
//   2. an entity-specific certificate asked for  CSslHqsConnection from that context
//   3. the default entity context, else the      CSslHqsConnection (both only without recovery
//      configured PKCS#12 "certificate" bytes    data)
//   4. otherwise                                 CHqsIdentityServiceConnection, logging in with
//                                                the recovery user when it has one, else with
//                                                the configured user
//
//   auto factory = boost::make_shared<plug_common::CDefaultHqsConnectionFactory>(validator);
//   auto connection = factory->CreateConnection(parameters, reconnect, plug_common::System, 120000);
//
// A Backup session (type 1) never uses the parameters' recovery data. Each choice is a scoped
// trace in the section "plugin_common" ("Creating SSL HQS connection (recovery token)",
// "Creating SSL HQS connection with entity specific certificate", "Creating SSL HQS
// connection", "Creating regular HQS connection"). The factory keeps nothing but the validator.
#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "plugin/client/hqs_connection.h"
#include "plugin/client/hqs_connection_params.h"
#include "plugin/config/authentication_context.h"
#include "plugin/config/fingerprint_validator.h"
#include "plugin/config/hqs_server.h"

namespace plug_common {

// Whether an entity-specific client certificate is to be used: neutral (no context, ignored),
// with a context, or "not found" (asked for by a name the parameters do not hold).
class CDbEntityAuthContext {
public:
    CDbEntityAuthContext() = default;
    CDbEntityAuthContext(boost::shared_ptr<CAuthenticationContext> context, bool notFound);

    // The context of `entityContexts` under exactly `entityName`, else the "not found" selector.
    static boost::shared_ptr<CDbEntityAuthContext> Create(const CHqsServer::Parameters& parameters,
                                                          const std::string& entityName);

    bool IsSpecified() const { return context_ != nullptr || notFound_; }
    bool IsNotFound() const { return notFound_; }
    // "Entity specific authentication context was not initialised" without one.
    boost::shared_ptr<CAuthenticationContext> GetContext() const;

private:
    boost::shared_ptr<CAuthenticationContext> context_;
    bool notFound_ = false;
};

class CDefaultHqsConnectionFactory : public IHqsConnectionFactory {
public:
    // `validator` decides about self-signed servers of the identity-service connections.
    explicit CDefaultHqsConnectionFactory(boost::shared_ptr<IHqsFingerprintValidator> validator);
    ~CDefaultHqsConnectionFactory() override;

    boost::shared_ptr<IHqsConnection> CreateConnection(
        const boost::shared_ptr<CHqsServer::Parameters>& parameters,
        const boost::shared_ptr<io::CNetworkReconnectCtx>& reconnect, uint32_t sessionType,
        int32_t timeoutMs) override;
    boost::shared_ptr<IHqsConnection> CreateConnection(
        const boost::shared_ptr<CHqsServer::Parameters>& parameters,
        const boost::shared_ptr<io::CNetworkReconnectCtx>& reconnect, uint32_t sessionType,
        const boost::shared_ptr<CDbEntityAuthContext>& entity, int32_t timeoutMs);
    // The given credentials and recovery data as they are (no session-type rule).
    boost::shared_ptr<IHqsConnection> CreateConnection(
        const boost::shared_ptr<CHqsCredentials>& credentials,
        const boost::shared_ptr<CHqsBackupRecoveryAuthData>& recovery,
        const boost::shared_ptr<CHqsServer::Parameters>& parameters,
        const boost::shared_ptr<io::CNetworkReconnectCtx>& reconnect, uint32_t sessionType,
        int32_t timeoutMs);
    // The general form the others lead to.
    boost::shared_ptr<IHqsConnection> CreateConnection(
        const boost::shared_ptr<CHqsCredentials>& credentials,
        const boost::shared_ptr<CHqsBackupRecoveryAuthData>& recovery,
        const boost::shared_ptr<CHqsServer::Parameters>& parameters,
        const boost::shared_ptr<io::CNetworkReconnectCtx>& reconnect, uint32_t sessionType,
        const boost::shared_ptr<CDbEntityAuthContext>& entity, int32_t timeoutMs);

private:
    const boost::shared_ptr<IHqsFingerprintValidator> validator_;
};

// The login values of the regular connection: host name and endpoint of the parameters; user,
// domain and password of the recovery data when its user name is not empty ("Use recovery
// data"), else of the credentials ("Use default data").
boost::shared_ptr<CHqsConnectionParams> MakeHqsConnectionParams(
    const CHqsServer::Parameters& parameters, const boost::shared_ptr<CHqsCredentials>& credentials,
    const boost::shared_ptr<CHqsBackupRecoveryAuthData>& recovery);

}  // namespace plug_common
