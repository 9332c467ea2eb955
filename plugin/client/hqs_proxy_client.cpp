#include "plugin/client/hqs_proxy_client.h"

#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "mtl/mtl_command.h"
#include "plugin/config/plugin_manager_id.h"
#include "plugin/string_helpers.h"

namespace plug_common {

boost::shared_ptr<CPluginProxySessionKey> CPluginProxySessionKey::Create(const std::string& jobName) {
    try {
        return boost::make_shared<CPluginProxySessionKey>(CalculateStringMd5(jobName));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Unable to create proxy session key from job name", e);
    }
}

void AddProxySessionKey(const mtl::CMTLCommandArgs::ptr_t& args, const CPluginProxySessionKey& key) {
    args->SetGuid("proxySessionKey", key.GetKey());
}

CHqsProxyClient::CHqsProxyClient(boost::shared_ptr<IHqsClientEx> client,
                                 boost::shared_ptr<IHqsBusyWaiter> waiter,
                                 boost::shared_ptr<CPluginProxySessionKey> key)
    : CHqsRetriableClient(std::move(client), std::move(waiter)), key_(std::move(key)) {
    if (!key_) {
        throw exc::runtime_exc_t("Unable to initiate proxy HQS client. No proxy key is given");
    }
    StartProxySession();
}

CHqsProxyClient::~CHqsProxyClient() = default;

void CHqsProxyClient::StartProxySession() {
    try {
        auto args = mtl::CMTLCommandArgs::Create();
        args->SetGuid("pluginManagerId", GetPluginManagerId());
        ExecuteCommand(boost::make_shared<mtl::CMTLCommand>("pluginJob", "StartProxySession", args));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Unable to start HQS proxy session inside HQS client", e);
    }
}

boost::shared_ptr<mtl::CMTLCommandResult> CHqsProxyClient::ExecuteCommand(
    const boost::shared_ptr<mtl::CMTLCommand>& command) {
    AddProxySessionKey(command->GetArgs(), *key_);
    command->GetArgs()->SetGuid("pluginManagerId", GetPluginManagerId());
    return CHqsRetriableClient::ExecuteCommand(command);
}

boost::shared_ptr<IHqsClientEx> CHqsProxyClient::Clone() const {
    return boost::make_shared<CHqsProxyClient>(client_->Clone(), waiter_, key_);
}

boost::shared_ptr<CHqsProxyClient> CreateHqsProxyClient(
    const boost::shared_ptr<IHqsConnectionFactory>& factory,
    const boost::shared_ptr<CHqsServer::Parameters>& parameters,
    const boost::shared_ptr<IHqsBusyWaiter>& waiter, const boost::shared_ptr<CPluginProxySessionKey>& key,
    uint32_t sessionType, const std::string& sessionName) {
    const auto client = boost::dynamic_pointer_cast<IHqsClientEx>(
        CreateHqsClient(factory, parameters, sessionType, sessionName, waiter));
    if (!client) {
        throw exc::runtime_exc_t("The session client cannot carry a proxy session.");
    }
    return boost::make_shared<CHqsProxyClient>(client, waiter, key);
}

void ProxySessionLogContext::AddToArgs(const mtl::CMTLCommandArgs::ptr_t& args) const {
    if (startCmdMsg_.empty()) {
        return;
    }
    auto set = mtl::CMTLCommandArgs::Create();
    set->SetString("startCmdMsg", startCmdMsg_);
    if (!successCmdMsg_.empty()) {
        set->SetString("successCmdMsg", successCmdMsg_);
    }
    if (!errorCmdMsg_.empty()) {
        set->SetString("errorCmdMsg", errorCmdMsg_);
    }
    set->SetString("logSeverityOnFailure", SessionLogSeverityToString(logSeverityOnFailure_));
    args->SetMtlArgs("proxySessionLogCtx", set);
}

ProxyCommandCacheContext::ProxyCommandCacheContext(int32_t cmdExecType)
    : ProxyCommandCacheContext(boost::make_shared<std::vector<std::string>>(), cmdExecType) {}

ProxyCommandCacheContext::ProxyCommandCacheContext(params_ptr_t cachedParams, int32_t cmdExecType)
    : cachedParams_(std::move(cachedParams)), cmdExecType_(cmdExecType) {}

void AddProxyCacheContext(const mtl::CMTLCommandArgs::ptr_t& args,
                          const boost::shared_ptr<ProxyCommandCacheContext>& context) {
    if (!context) {
        return;
    }
    auto set = mtl::CMTLCommandArgs::Create();
    set->SetStringArray("cachedParams", context->GetCachedParams());
    set->SetInt32("cmdExecType", context->GetCmdExecType());
    if (context->GetProxySessionLogContext()) {
        context->GetProxySessionLogContext()->AddToArgs(set);
    }
    args->SetMtlArgs("proxyCacheCtx", set);
}

namespace {

bool FlagOf(const mtl::CMTLCommandResult& result, const std::string& key) {
    const auto& args = result.GetArgs();
    return args && args->Contains(key) && args->GetBoolean(key);
}

}  // namespace

bool IsCmdResultCachedUntilJobStop(const mtl::CMTLCommandResult& result) {
    return FlagOf(result, "cmdResultIsCachedUntilJobStop");
}

bool IsCachedResultReturned(const mtl::CMTLCommandResult& result) {
    return FlagOf(result, "isCachedResultReturned");
}

}  // namespace plug_common
