#include "plugin/client/hqs_client_factory.h"

#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/logging/trace.h"
#include "NetLib/netlib/plugin_common_section.h"
#include "plugin/client/default_hqs_connection_factory.h"
#include "plugin/client/hqs_busy_exc.h"
#include "plugin/client/reconnect_global_state.h"
#include "plugin/client/session_type.h"
#include "plugin/config/fingerprint_validator.h"

namespace plug_common {

CHqsRetriableClient::CHqsRetriableClient(boost::shared_ptr<IHqsClientEx> client,
                                         boost::shared_ptr<IHqsBusyWaiter> waiter)
    : client_(std::move(client)), waiter_(std::move(waiter)) {}

CHqsRetriableClient::~CHqsRetriableClient() {
    waiter_.reset();
    client_.reset();
}

boost::shared_ptr<mtl::CMTLCommandResult> CHqsRetriableClient::ExecuteCommand(
    const boost::shared_ptr<mtl::CMTLCommand>& command) {
    for (;;) {
        try {
            return client_->ExecuteCommand(command);
        } catch (const exceptions::CHqsBusyExc& busy) {
            waiter_->Wait(busy.GetAwaitTimeMs());
        }
    }
}

boost::shared_ptr<IHqsClientEx> CHqsRetriableClient::Clone() const {
    return boost::make_shared<CHqsRetriableClient>(client_->Clone(), waiter_);
}

namespace {

boost::shared_ptr<io::CNetworkReconnectCtx> new_context(bool enabled, uint64_t intervalMs,
                                                        uint64_t overallMs) {
    auto options = boost::make_shared<io::CNetworkReconnectOptions>();
    if (enabled) {
        options->Enable(intervalMs, overallMs);
    }
    return boost::make_shared<io::CNetworkReconnectCtx>(options, GetNetworkReconnectGlobalState());
}

}  // namespace

boost::shared_ptr<io::CNetworkReconnectCtx> MakeReconnectCtxEnabled(uint64_t overallTimeoutSec,
                                                                    uint64_t attemptIntervalSec) {
    return new_context(true, attemptIntervalSec * 1000, overallTimeoutSec * 1000);
}

boost::shared_ptr<io::CNetworkReconnectCtx> MakeReconnectCtxDefault() {
    return new_context(true, 5000, 300000);
}

boost::shared_ptr<io::CNetworkReconnectCtx> MakeReconnectCtxDisabled() {
    return new_context(false, 0, 0);
}

boost::shared_ptr<io::CNetworkReconnectCtx> MakeReconnectCtx(const CHqsServer::Parameters& parameters) {
    if (!parameters.useReconnectableConnection) {
        return MakeReconnectCtxDisabled();
    }
    if (parameters.overallReconnectTimeoutSec != 0 && parameters.reconnectAttemptIntervalSec != 0) {
        return MakeReconnectCtxEnabled(parameters.overallReconnectTimeoutSec,
                                       parameters.reconnectAttemptIntervalSec);
    }
    return MakeReconnectCtxDefault();
}

boost::shared_ptr<IHqsClient> CreateHqsClient(const boost::shared_ptr<IHqsConnectionFactory>& factory,
                                              const boost::shared_ptr<CHqsServer::Parameters>& parameters,
                                              uint32_t sessionType, const std::string& sessionName,
                                              const boost::shared_ptr<IHqsBusyWaiter>& waiter) {
    logging::trace_t trace(plugin_common_section(), "Creating client for HQS server [" + parameters->name +
                                                        "]. Session type: [" +
                                                        SessionTypeToDisplayName(sessionType) +
                                                        "]. Session name: [" + sessionName + "].");
    const auto reconnect = MakeReconnectCtx(*parameters);
    const auto& options = reconnect->GetOptions();
    plugin_common_section().verbose(
        "HQS Reconnect parameters; Enabled: [%1] OverallReconnectTimeoutMs: [%2] SingleAttemptIntervalMs: "
        "[%3]",
        options->IsEnabled() ? "true" : "false", options->GetOverallTimeoutMs(),
        options->GetAttemptIntervalMs());
    auto client = boost::make_shared<CHQSClient>(parameters, sessionType, sessionName, reconnect, factory,
                                                 waiter != nullptr);
    boost::shared_ptr<IHqsClient> made = client;
    if (waiter) {
        made = boost::make_shared<CHqsRetriableClient>(client, waiter);
    }
    trace.ok();
    return made;
}

boost::shared_ptr<IHqsClient> CreateHqsClient(const boost::shared_ptr<IHqsConnectionFactory>& factory,
                                              const boost::shared_ptr<CHqsServer::Parameters>& parameters,
                                              uint32_t sessionType, const std::string& sessionName) {
    return CreateHqsClient(factory, parameters, sessionType, sessionName, nullptr);
}

boost::shared_ptr<IHqsClient> CreateHqsClient(const boost::shared_ptr<IHqsConnectionFactory>& factory,
                                              const boost::shared_ptr<CHqsServer::Parameters>& parameters,
                                              const boost::shared_ptr<IHqsBusyWaiter>& waiter,
                                              uint32_t sessionType, const std::string& sessionName) {
    return CreateHqsClient(factory, parameters, sessionType, sessionName, waiter);
}

boost::shared_ptr<IHqsClient> CreateHqsClient(const boost::shared_ptr<CHqsServer::Parameters>& parameters,
                                              uint32_t sessionType, const std::string& sessionName) {
    const auto validator =
        boost::make_shared<CConfigFingerprintValidatorWithStoring>(parameters->fingerprint);
    return CreateHqsClient(boost::make_shared<CDefaultHqsConnectionFactory>(validator), parameters,
                           sessionType, sessionName);
}

}  // namespace plug_common
