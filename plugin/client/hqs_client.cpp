#include "plugin/client/hqs_client.h"

#include <thread>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/text/date_time_ex.h"
#include "CommonLib/text/string_split.h"
#include "NetLib/netlib/plugin_common_section.h"
#include "mtl/mtl_feature_set.h"
#include "network/host_identity.h"
#include "plugin/client/hqs_busy_exc.h"
#include "plugin/client/hqs_exceptions.h"
#include "plugin/client/session_info.h"
#include "plugin/client/session_type.h"
#include "plugin/plugin_version.h"

namespace plug_common {

namespace {

// 21 days: the bound of the waits for a reply and for the reader's end.
constexpr int kLongWaitMs = 1814400000;
constexpr int kRetrySleepMs = 1000;

boost::shared_ptr<mtl::CMTLCommand> server_command(
    const std::string& method, mtl::CMTLCommandArgs::ptr_t args = mtl::CMTLCommandArgs::Create()) {
    return boost::make_shared<mtl::CMTLCommand>("server", method, std::move(args));
}

}  // namespace

// ---- Compatibility flags -------------------------------------------------------------------

CHqsCompatibilityFlags::CHqsCompatibilityFlags(const std::string& text) : text_(text) {
    util::str_split(text, ";", names_);
}

bool CHqsCompatibilityFlags::Contains(const std::string& name) const {
    for (const std::string& flag : names_) {
        if (flag == name) {
            return true;
        }
    }
    return false;
}

// ---- Awaitable results ---------------------------------------------------------------------

CHQSClient::CAwaitableResult::CAwaitableResult() = default;

void CHQSClient::CAwaitableResult::SetResult(const boost::shared_ptr<mtl::CMTLCommandResult>& result) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (result_) {
            throw exc::runtime_exc_t("The result data are already set.");
        }
        result_ = result;
    }
    event_.Set();
}

boost::shared_ptr<mtl::CMTLCommandResult> CHQSClient::CAwaitableResult::GetResult() {
    event_.Wait(kLongWaitMs, false);
    boost::shared_ptr<mtl::CMTLCommandResult> result;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        result = result_;
    }
    if (!result) {
        throw exc::runtime_exc_t("Failed to get command result.");
    }
    if (result->GetArgs()->Contains("exception")) {
        throw exceptions::CHqsSideExc(result->GetArgs()->GetString("exception"));
    }
    return result;
}

bool CHQSClient::CPendingResults::Add(const guid::guid_t& id,
                                      const boost::shared_ptr<CAwaitableResult>& result) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (stopped_) {
        return false;
    }
    results_.emplace(id, result);
    condition_.notify_all();
    return true;
}

boost::shared_ptr<CHQSClient::CAwaitableResult> CHQSClient::CPendingResults::Find(const guid::guid_t& id) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const auto found = results_.find(id);
    return found != results_.end() ? found->second : nullptr;
}

void CHQSClient::CPendingResults::Remove(const guid::guid_t& id) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    results_.erase(id);
}

std::map<guid::guid_t, boost::shared_ptr<CHQSClient::CAwaitableResult>>
CHQSClient::CPendingResults::TakeAll() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::map<guid::guid_t, boost::shared_ptr<CAwaitableResult>> taken;
    taken.swap(results_);
    return taken;
}

bool CHQSClient::CPendingResults::WaitForWork() {
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    condition_.wait(lock, [this] { return !results_.empty() || stopped_; });
    return !stopped_;
}

void CHQSClient::CPendingResults::Stop() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    stopped_ = true;
    condition_.notify_all();
}

// ---- The client ----------------------------------------------------------------------------

CHQSClient::CHQSClient(boost::shared_ptr<CHqsServer::Parameters> parameters, uint32_t sessionType,
                       std::string sessionName, boost::shared_ptr<io::CNetworkReconnectCtx> reconnect,
                       boost::shared_ptr<IHqsConnectionFactory> factory, bool serverBusySupported)
    : parameters_(std::move(parameters)),
      sessionType_(sessionType),
      sessionName_(std::move(sessionName)),
      reconnect_(std::move(reconnect)),
      factory_(std::move(factory)),
      serverBusySupported_(serverBusySupported) {
    plugin_common_section().verbose("Creating HQSClient sessionType: [%1] reconnectsEnabled: [%2]",
                                    SessionTypeToDisplayName(sessionType_),
                                    reconnect_->GetOptions()->IsEnabled() ? "true" : "false");
    try {
        ConnectWithRetries();
    } catch (...) {
        StopReader();
        throw;
    }
}

CHQSClient::~CHQSClient() {
    if (!connection_) {
        StopReader();
        return;
    }
    try {
        if (!sessionId_.IsNull()) {
            StopSession();
        }
        Disconnect();
        StopReader();
    } catch (const std::exception& e) {
        StopReader();
        plugin_common_section().error_with_exception("Failed to dispose HQS client session.", e);
    }
}

std::string CHQSClient::EndpointText() const {
    return parameters_->endpoint.ToString();
}

void CHQSClient::ConnectWithRetries() {
    const int32_t count = parameters_->connectionAttemptsCount;
    for (int32_t attempt = 1; attempt <= count; ++attempt) {
        try {
            OpenConnection();
            GetServerInfo();
            CheckServerVersion();
            StartSession();
            StartReader();
            return;
        } catch (const std::exception& e) {
            const std::string text = "Unable to connect to HQS. Attempt " + std::to_string(attempt) + " of " +
                                     std::to_string(count) + " failed";
            if (attempt == count) {
                plugin_common_section().error_with_exception(text, e);
                throw;
            }
            plugin_common_section().warning_with_exception(text + ". Retry after sleep", e);
            std::this_thread::sleep_for(std::chrono::milliseconds(kRetrySleepMs));
        }
    }
}

void CHQSClient::OpenConnection() {
    std::lock_guard<std::recursive_mutex> lock(clientLock_);
    connection_ = factory_->CreateConnection(parameters_, reconnect_, sessionType_,
                                             parameters_->connectionTimeoutSec * 1000);
    stream_ = connection_->Connect();
}

void CHQSClient::GetServerInfo() {
    std::lock_guard<std::recursive_mutex> lock(clientLock_);
    try {
        const auto result = ExecuteCommand(server_command("GetHqsServerInfo"));
        const auto& args = result->GetArgs();
        serverVersionText_ = args->GetString("HQS version");
        serverFullVersionText_ = args->GetString("HQS Full version");
        integrationVersionText_ = args->GetString("ZUM integration version");
        std::string flags;
        try {
            flags = args->GetString("HQS compatibility flags");
            plugin_common_section().verbose("HQS compatibility flags [%1]", flags);
        } catch (const std::exception& e) {
            plugin_common_section().warning_with_exception("Failed to receive HQS compatibility flags", e);
            flags.clear();
        }
        flags_ = boost::make_shared<CHqsCompatibilityFlags>(flags);
        serverVersion_ = SVersion::Parse(serverFullVersionText_);
        plugin_common_section().message("Connected to HQS [%1] version: [%2]", EndpointText(),
                                        serverFullVersionText_);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Unable to get HQS [%1] version.", EndpointText(), e);
    }
}

void CHQSClient::CheckServerVersion() {
    try {
        const std::string productText = CProductInfoHolder::Instance().Get().version;
        SVersion product = SVersion::Parse(productText);
        SVersion server = serverVersion_;
        product.Revision = 0;
        server.Revision = 0;
        if (product > server) {
            throw exc::runtime_exc_t("Backup server version must be %1 or later", productText);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to check backup server version", e);
    }
}

void CHQSClient::StartSession() {
    std::lock_guard<std::recursive_mutex> lock(clientLock_);
    try {
        SProductInfo product = CProductInfoHolder::Instance().Get();
        product.isServerTooBusySupported = serverBusySupported_;
        if (!CPlatformInfoHolder::Instance().HasValue()) {
            throw exc::runtime_exc_t("Platform info not available");
        }
        auto args = mtl::CMTLCommandArgs::Create();
        args->SetString("login", parameters_->userName);
        args->SetString("productInfo", product.ToXml());
        args->SetString("platformInfo", CPlatformInfoHolder::Instance().Get().ToXml());
        args->SetString("version", GetPluginVersionText());
        args->SetString("sessionType", HqsSessionTypeToString(ToHqsSessionType(sessionType_)));
        args->SetString("machineName", io::net::GetHostName());
        args->SetString("sessionName", sessionName_);
        args->SetDateTime("clientDateTimeUtc", CDateTimeEx::Now().GetUtcTime());
        const auto result = ExecuteCommand(server_command("StartHqsSession", args));
        sessionId_ = result->GetArgs()->GetGuid("sessionId");
        plugin_common_section().message("HQS session started: %1", sessionId_.ToAString());
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Unable start new session on HQS", e);
    }
}

void CHQSClient::StartReader() {
    if (reader_ && reader_->is_running()) {
        return;
    }
    reader_.reset();
    // The reader's own hold on the connection: it never takes the client lock, which a caller
    // may hold while it waits for the reader.
    readerConnection_ = connection_;
    reader_ = boost::make_shared<synch::thread_t>(
        [](void* self) { static_cast<CHQSClient*>(self)->ReaderThreadProc(); }, this, "HQS client reader");
}

void CHQSClient::StopReader() {
    pending_.Stop();
    try {
        if (reader_) {
            reader_->join(kLongWaitMs);
        }
    } catch (const std::exception& e) {
        plugin_common_section().error_with_exception("Unable to wait until reader is finished", e);
    }
}

void CHQSClient::StopSession() {
    std::lock_guard<std::recursive_mutex> lock(clientLock_);
    try {
        if (sessionId_.IsNull()) {
            throw exc::runtime_exc_t("Session id is empty");
        }
        logging::trace_t trace(plugin_common_section(),
                               "Stopping HQS session [" + sessionId_.ToAString() + "]");
        ExecuteCommand(server_command("StopHqsSession"));
        sessionId_ = guid::guid_t();
        trace.ok();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Unable to stop session [%1] on HQS [%2].", sessionId_.ToAString(),
                                EndpointText(), e);
    }
}

void CHQSClient::Disconnect() {
    std::lock_guard<std::recursive_mutex> lock(clientLock_);
    try {
        if (!connection_) {
            throw exc::runtime_exc_t("Not connected");
        }
        ExecuteCommand(server_command("CloseConnect"));
        connection_.reset();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to disconnect from HQS [%1].", EndpointText(), e);
    }
}

boost::shared_ptr<mtl::CMTLCommandResult> CHQSClient::ExecuteCommand(
    const boost::shared_ptr<mtl::CMTLCommand>& command) {
    const CDateTimeEx now = CDateTimeEx::Now();
    const auto& args = command->GetArgs();
    args->SetDateTime("currentTimeUtc", now.GetUtcTime());
    args->SetDateTime("_currentTime", now.GetLocalTime());
    args->SetBoolean("pluginCommand", true);
    const auto result = reader_ && reader_->is_running() ? ExecuteAsync(command) : ExecuteSync(command);
    if (result->GetArgs()->Contains("ServerTooBusy")) {
        throw exceptions::CHqsBusyExc(result->GetArgs()->GetInt32("AwaitTimeMs"));
    }
    return result;
}

boost::shared_ptr<mtl::CMTLCommandResult> CHQSClient::ExecuteSync(
    const boost::shared_ptr<mtl::CMTLCommand>& command) {
    std::lock_guard<std::recursive_mutex> lock(clientLock_);
    try {
        if (!stream_) {
            throw exc::runtime_exc_t("Not connected");
        }
        const auto features = mtl::CMtlFeatureSet::CreateDefault();
        command->Write(*features, *stream_);
        const auto result = mtl::CMTLCommandResult::Create(*features, *stream_);
        if (result->IsFailed()) {
            throw exceptions::CHqsSideExc(result->GetException());
        }
        return result;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to synchronously execute command [%1.%2] on backup server [%3].",
                                command->GetClass(), command->GetMethod(), EndpointText(), e);
    }
}

boost::shared_ptr<mtl::CMTLCommandResult> CHQSClient::ExecuteAsync(
    const boost::shared_ptr<mtl::CMTLCommand>& command) {
    const guid::guid_t id = guid::guid_t::Create();
    try {
        const auto awaitable = boost::make_shared<CAwaitableResult>();
        command->GetArgs()->SetGuid("commandId", id);
        // A stopped table takes no entry; the reply could never be matched.
        if (!pending_.Add(id, awaitable)) {
            throw exc::runtime_exc_t("Failed to get command result.");
        }
        {
            std::lock_guard<std::recursive_mutex> lock(clientLock_);
            command->Write(*mtl::CMtlFeatureSet::CreateLocal(), *stream_);
        }
        const auto result = awaitable->GetResult();
        // The reader completes a waiting command with a failed result when the link broke: the
        // command did not reach the server or its reply was lost.
        if (result->IsFailed()) {
            throw exc::runtime_exc_t(result->GetException());
        }
        return result;
    } catch (const std::exception& e) {
        pending_.Remove(id);
        exc::rethrow_with_trace("Failed to asynchronously execute command [%1.%2] on backup server [%3].",
                                command->GetClass(), command->GetMethod(), EndpointText(), e);
    }
}

void CHQSClient::FailAllPending(const std::exception& e) {
    const auto failed = mtl::CMTLCommandResult::CreateFailed(e);
    for (const auto& entry : pending_.TakeAll()) {
        try {
            entry.second->SetResult(failed);
        } catch (const std::exception&) {
            // Set already by a reply: that one stands.
        }
    }
}

void CHQSClient::ReaderThreadProc() {
    try {
        boost::shared_ptr<mtl::CMTLStream> stream;
        try {
            stream = readerConnection_->Connect();
        } catch (const std::exception& e) {
            plugin_common_section().error_with_exception("Reader thread failed", e);
            FailAllPending(e);
            return;
        }
        const auto features = mtl::CMtlFeatureSet::CreateDefault();
        while (pending_.WaitForWork()) {
            try {
                const auto result = mtl::CMTLCommandResult::Create(*features, *stream);
                const guid::guid_t id = result->GetArgs()->GetGuid("commandId");
                const auto awaitable = pending_.Find(id);
                if (awaitable) {
                    awaitable->SetResult(result);
                    pending_.Remove(id);
                } else {
                    plugin_common_section().message("No awaitable result for command with id [%1]",
                                                    id.ToAString());
                }
            } catch (const std::exception& e) {
                plugin_common_section().error_with_exception(
                    "Failed to read pending results. Assuming all pending results failed", e);
                FailAllPending(e);
            }
        }
    } catch (const std::exception& e) {
        logging::general_section().error_with_exception("Thread finished with errors", e);
    }
}

guid::guid_t CHQSClient::GetServerId() const {
    return parameters_->id;
}

std::string CHQSClient::GetServerName() const {
    return parameters_->name;
}

bool CHQSClient::IsCompatibilityFlagSet(const std::string& name) const {
    return flags_ && flags_->Contains(name);
}

boost::shared_ptr<CHqsServer::Parameters> CHQSClient::GetServerParameters() const {
    return parameters_;
}

bool CHQSClient::IsBackupSession() const {
    return sessionType_ == Backup;
}

SVersion CHQSClient::GetServerVersion() const {
    return serverVersion_;
}

boost::shared_ptr<IHqsClientEx> CHQSClient::Clone() const {
    return boost::make_shared<CHQSClient>(parameters_, sessionType_, sessionName_, reconnect_, factory_,
                                          serverBusySupported_);
}

}  // namespace plug_common
