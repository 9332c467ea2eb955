// Creating session clients of the backup-server client: the reconnect context derived from the
// server parameters, the plug_common::CHQSClient, and, when the caller supplies a busy waiter,
// the plug_common::CHqsRetriableClient around it that re-runs a command for as long as the
// server answers that it is too busy:
//
//   auto client = plug_common::CreateHqsClient(factory, parameters, plug_common::System, "Session");
//   client->ExecuteCommand(command);   // a busy server: exceptions::CHqsBusyExc
//
// Reconnect options: disabled without useReconnectableConnection (5000 ms, 1800000 ms kept);
// enabled with both overallReconnectTimeoutSec and reconnectAttemptIntervalSec non-zero: those
// times 1000; enabled with either 0: 5000 ms interval, 300000 ms overall. Each context is new,
// over the process-wide reconnect state. Log section "plugin_common".
#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "network/network_reconnect_ctx.h"
#include "plugin/client/hqs_client.h"
#include "plugin/client/hqs_connection.h"
#include "plugin/config/hqs_server.h"

namespace plug_common {

// Waits until a retry may go ahead; an exception ends the retry loop in place of the busy error.
// Called concurrently by the callers of one retriable client.
class IHqsBusyWaiter {
public:
    virtual ~IHqsBusyWaiter() = default;
    virtual void Wait(int32_t awaitTimeMs) = 0;
};

// Forwards to its inner client; ExecuteCommand waits out busy answers without limit.
class CHqsRetriableClient : public IHqsClientEx {
public:
    CHqsRetriableClient(boost::shared_ptr<IHqsClientEx> client, boost::shared_ptr<IHqsBusyWaiter> waiter);
    ~CHqsRetriableClient() override;

    boost::shared_ptr<mtl::CMTLCommandResult> ExecuteCommand(
        const boost::shared_ptr<mtl::CMTLCommand>& command) override;
    guid::guid_t GetServerId() const override { return client_->GetServerId(); }
    std::string GetServerName() const override { return client_->GetServerName(); }
    bool IsCompatibilityFlagSet(const std::string& name) const override {
        return client_->IsCompatibilityFlagSet(name);
    }
    boost::shared_ptr<CHqsServer::Parameters> GetServerParameters() const override {
        return client_->GetServerParameters();
    }
    bool IsBackupSession() const override { return client_->IsBackupSession(); }
    SVersion GetServerVersion() const override { return client_->GetServerVersion(); }
    boost::shared_ptr<IHqsClientEx> Clone() const override;

protected:
    boost::shared_ptr<IHqsClientEx> client_;
    boost::shared_ptr<IHqsBusyWaiter> waiter_;
};

boost::shared_ptr<io::CNetworkReconnectCtx> MakeReconnectCtx(const CHqsServer::Parameters& parameters);
boost::shared_ptr<io::CNetworkReconnectCtx> MakeReconnectCtxEnabled(uint64_t overallTimeoutSec,
                                                                    uint64_t attemptIntervalSec);
boost::shared_ptr<io::CNetworkReconnectCtx> MakeReconnectCtxDefault();
boost::shared_ptr<io::CNetworkReconnectCtx> MakeReconnectCtxDisabled();

// The client for the parameters: connected, with its session open; a retriable client when
// `waiter` is given (the server is then told that busy answers are handled). Failures of the
// connection pass unchanged.
boost::shared_ptr<IHqsClient> CreateHqsClient(const boost::shared_ptr<IHqsConnectionFactory>& factory,
                                              const boost::shared_ptr<CHqsServer::Parameters>& parameters,
                                              uint32_t sessionType, const std::string& sessionName,
                                              const boost::shared_ptr<IHqsBusyWaiter>& waiter);
boost::shared_ptr<IHqsClient> CreateHqsClient(const boost::shared_ptr<IHqsConnectionFactory>& factory,
                                              const boost::shared_ptr<CHqsServer::Parameters>& parameters,
                                              uint32_t sessionType, const std::string& sessionName);
boost::shared_ptr<IHqsClient> CreateHqsClient(const boost::shared_ptr<IHqsConnectionFactory>& factory,
                                              const boost::shared_ptr<CHqsServer::Parameters>& parameters,
                                              const boost::shared_ptr<IHqsBusyWaiter>& waiter,
                                              uint32_t sessionType, const std::string& sessionName);

// The client over a CDefaultHqsConnectionFactory whose identity-service connections trust a
// self-signed server by the parameters' fingerprint, or by the one stored on first use
// (CConfigFingerprintValidatorWithStoring).
boost::shared_ptr<IHqsClient> CreateHqsClient(const boost::shared_ptr<CHqsServer::Parameters>& parameters,
                                              uint32_t sessionType, const std::string& sessionName);

}  // namespace plug_common
