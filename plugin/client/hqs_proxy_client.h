// The proxy session of a plug-in job on the central backup server, and the records a caller
// attaches to the commands it sends there:
//
//   auto key = plug_common::CPluginProxySessionKey::Create(jobName);   // the MD5 of the name
//   auto client = plug_common::CreateHqsProxyClient(factory, parameters, waiter, key,
//                                                   plug_common::System, "Session");
//   // "pluginJob"/"StartProxySession" has been sent; every command now carries
//   // "proxySessionKey" and "pluginManagerId", replacing values the caller set.
//
//   plug_common::ProxyCommandCacheContext cache(cmdExecType);         // "proxyCacheCtx"
//   plug_common::AddProxyCacheContext(command->GetArgs(), cacheShared);
//   plug_common::IsCachedResultReturned(*result);
//
// The proxy client adds no lock to those of its busy-retry base; one command object is executed
// by one thread at a time, since the client writes into its arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/text/guid.h"
#include "mtl/mtl_command_args.h"
#include "mtl/mtl_command_result.h"
#include "plugin/client/hqs_client_factory.h"
#include "plugin/client/session_log_severity.h"

namespace plug_common {

class CPluginProxySessionKey {
public:
    explicit CPluginProxySessionKey(const guid::guid_t& key) : key_(key) {}
    // The MD5 digest of the job name's bytes as the key; a failure gets the trace line "Unable to
    // create proxy session key from job name".
    static boost::shared_ptr<CPluginProxySessionKey> Create(const std::string& jobName);
    guid::guid_t GetKey() const { return key_; }

private:
    guid::guid_t key_;
};

// Sets "proxySessionKey" (EGuid) on `args`.
void AddProxySessionKey(const mtl::CMTLCommandArgs::ptr_t& args, const CPluginProxySessionKey& key);

class CHqsProxyClient : public CHqsRetriableClient {
public:
    // Opens the proxy session before it returns: "Unable to initiate proxy HQS client. No proxy
    // key is given" without a key (nothing sent); a failed start gets the trace line "Unable to
    // start HQS proxy session inside HQS client".
    CHqsProxyClient(boost::shared_ptr<IHqsClientEx> client, boost::shared_ptr<IHqsBusyWaiter> waiter,
                    boost::shared_ptr<CPluginProxySessionKey> key);
    ~CHqsProxyClient() override;

    // With "proxySessionKey" and "pluginManagerId" set on the command's arguments.
    boost::shared_ptr<mtl::CMTLCommandResult> ExecuteCommand(
        const boost::shared_ptr<mtl::CMTLCommand>& command) override;
    // A proxy client over the inner client's clone, with a proxy session of its own.
    boost::shared_ptr<IHqsClientEx> Clone() const override;

private:
    void StartProxySession();

    boost::shared_ptr<CPluginProxySessionKey> key_;
};

// The session client of CreateHqsClient with the busy waiter, inside a proxy client.
boost::shared_ptr<CHqsProxyClient> CreateHqsProxyClient(
    const boost::shared_ptr<IHqsConnectionFactory>& factory,
    const boost::shared_ptr<CHqsServer::Parameters>& parameters,
    const boost::shared_ptr<IHqsBusyWaiter>& waiter, const boost::shared_ptr<CPluginProxySessionKey>& key,
    uint32_t sessionType, const std::string& sessionName);

// Session log messages the server writes for a command ("proxySessionLogCtx").
class ProxySessionLogContext {
public:
    ProxySessionLogContext() = default;
    void SetStartCmdMsg(const std::string& text) { startCmdMsg_ = text; }
    void SetSuccessCmdMsg(const std::string& text) { successCmdMsg_ = text; }
    void SetErrorCmdMsg(const std::string& text) { errorCmdMsg_ = text; }
    void SetLogSeverityOnFailure(ESessionLogSeverity severity) { logSeverityOnFailure_ = severity; }

    // Nothing without a start message; else "startCmdMsg", "successCmdMsg" and "errorCmdMsg"
    // when not empty, "logSeverityOnFailure" as text. A severity outside 1 to 4 raises "Invalid
    // severity value." and leaves `args` unchanged.
    void AddToArgs(const mtl::CMTLCommandArgs::ptr_t& args) const;

private:
    std::string startCmdMsg_;
    std::string successCmdMsg_;
    std::string errorCmdMsg_;
    ESessionLogSeverity logSeverityOnFailure_ = ESessionLogSeverity::Error;
};

// Cache settings for a command's result ("proxyCacheCtx").
class ProxyCommandCacheContext {
public:
    using params_ptr_t = boost::shared_ptr<std::vector<std::string>>;

    // A new empty list of cached parameters.
    explicit ProxyCommandCacheContext(int32_t cmdExecType);
    // Shares `cachedParams`.
    ProxyCommandCacheContext(params_ptr_t cachedParams, int32_t cmdExecType);

    void SetProxySessionLogContext(boost::shared_ptr<ProxySessionLogContext> context) {
        logContext_ = std::move(context);
    }
    const boost::shared_ptr<ProxySessionLogContext>& GetProxySessionLogContext() const { return logContext_; }
    const params_ptr_t& GetCachedParams() const { return cachedParams_; }
    int32_t GetCmdExecType() const { return cmdExecType_; }

private:
    params_ptr_t cachedParams_;
    int32_t cmdExecType_;
    boost::shared_ptr<ProxySessionLogContext> logContext_;
};

// Writes "proxyCacheCtx" ("cachedParams", "cmdExecType", the log context's set) into `args`;
// nothing without a context.
void AddProxyCacheContext(const mtl::CMTLCommandArgs::ptr_t& args,
                          const boost::shared_ptr<ProxyCommandCacheContext>& context);

// The result's "cmdResultIsCachedUntilJobStop" / "isCachedResultReturned"; false when absent.
bool IsCmdResultCachedUntilJobStop(const mtl::CMTLCommandResult& result);
bool IsCachedResultReturned(const mtl::CMTLCommandResult& result);

}  // namespace plug_common
