// The session client of the backup-server client: it turns one authenticated connection into a
// command channel, opens a session on the central server, and executes commands for its owner,
// synchronously while it connects and, once its reader thread ("HQS client reader") runs, with
// each reply matched to its command by "commandId":
//
//   auto client = boost::make_shared<plug_common::CHQSClient>(parameters, plug_common::System,
//                                                             "Session", reconnect, factory, false);
//   client->ExecuteCommand(command);   // throws on any failure, never returns a failed result
//   client.reset();                    // stops the session, closes the connection, stops the reader
//
// ExecuteCommand adds "currentTimeUtc", "_currentTime" and "pluginCommand" to the command's
// arguments (and "commandId" when asynchronous). It raises exceptions::CHqsSideExc when the
// server refused the command (a failed result, or a reply carrying "exception"),
// exceptions::CHqsBusyExc for a "ServerTooBusy" reply, and exc::runtime_exc_t with the
// failure's text when the reply never came (a dropped link fails every waiting command); a
// command issued after the reader stopped fails at once with "Failed to get command result.".
//
// Threads: any number of callers; one reader per client. The client lock (recursive) serialises
// writes on the command stream and the server commands; the pending-results lock is taken
// briefly by both sides; the reader never takes the client lock. Log section "plugin_common".
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/text/guid.h"
#include "CommonLib/text/version.h"
#include "CommonLib/threads/posix_manual_reset_event.h"
#include "CommonLib/threads/thread.h"
#include "mtl/mtl_command.h"
#include "mtl/mtl_command_result.h"
#include "network/network_reconnect_ctx.h"
#include "plugin/client/hqs_connection.h"
#include "plugin/config/hqs_server.h"

namespace plug_common {

class IHqsClient {
public:
    virtual boost::shared_ptr<mtl::CMTLCommandResult> ExecuteCommand(
        const boost::shared_ptr<mtl::CMTLCommand>& command) = 0;
    virtual guid::guid_t GetServerId() const = 0;
    virtual std::string GetServerName() const = 0;
    virtual bool IsCompatibilityFlagSet(const std::string& name) const = 0;
    virtual ~IHqsClient() = default;
};

class IHqsClientEx : public IHqsClient {
public:
    virtual boost::shared_ptr<CHqsServer::Parameters> GetServerParameters() const = 0;
    virtual bool IsBackupSession() const = 0;
    virtual SVersion GetServerVersion() const = 0;
    virtual boost::shared_ptr<IHqsClientEx> Clone() const = 0;
};

// The server's compatibility flags: the names of the text split at every ";".
class CHqsCompatibilityFlags {
public:
    explicit CHqsCompatibilityFlags(const std::string& text);
    // Whether one name equals `name` byte for byte.
    bool Contains(const std::string& name) const;
    const std::string& GetText() const { return text_; }

private:
    std::vector<std::string> names_;
    std::string text_;
};

class CHQSClient : public IHqsClientEx {
public:
    // One command's reply, set by the reader and awaited by the caller.
    class CAwaitableResult {
    public:
        CAwaitableResult();
        // exc::runtime_exc_t "The result data are already set." when set before.
        void SetResult(const boost::shared_ptr<mtl::CMTLCommandResult>& result);
        // Waits for the result (21 days at most): none raises "Failed to get command result.", a
        // reply with "exception" exceptions::CHqsSideExc with its text.
        boost::shared_ptr<mtl::CMTLCommandResult> GetResult();

    private:
        std::mutex mutex_;
        boost::shared_ptr<mtl::CMTLCommandResult> result_;  // guarded by mutex_
        posix::posix_manual_reset_event_t event_{false};
    };

    // The commands waiting for their reply, by command id.
    class CPendingResults {
    public:
        // False (nothing added) once stopped; an existing id keeps its entry.
        bool Add(const guid::guid_t& id, const boost::shared_ptr<CAwaitableResult>& result);
        boost::shared_ptr<CAwaitableResult> Find(const guid::guid_t& id);
        void Remove(const guid::guid_t& id);
        std::map<guid::guid_t, boost::shared_ptr<CAwaitableResult>> TakeAll();
        // True when entries wait, false once stopped.
        bool WaitForWork();
        void Stop();

    private:
        std::recursive_mutex mutex_;
        std::condition_variable_any condition_;
        std::map<guid::guid_t, boost::shared_ptr<CAwaitableResult>> results_;  // guarded by mutex_
        bool stopped_ = false;                                                 // guarded by mutex_
    };

    // Connects at once (ConnectWithRetries); throws when every attempt failed.
    CHQSClient(boost::shared_ptr<CHqsServer::Parameters> parameters, uint32_t sessionType,
               std::string sessionName, boost::shared_ptr<io::CNetworkReconnectCtx> reconnect,
               boost::shared_ptr<IHqsConnectionFactory> factory, bool serverBusySupported);
    // Stops the session, disconnects and stops the reader; nothing escapes.
    ~CHQSClient() override;

    boost::shared_ptr<mtl::CMTLCommandResult> ExecuteCommand(
        const boost::shared_ptr<mtl::CMTLCommand>& command) override;
    guid::guid_t GetServerId() const override;
    std::string GetServerName() const override;
    bool IsCompatibilityFlagSet(const std::string& name) const override;
    boost::shared_ptr<CHqsServer::Parameters> GetServerParameters() const override;
    bool IsBackupSession() const override;
    SVersion GetServerVersion() const override;
    boost::shared_ptr<IHqsClientEx> Clone() const override;

private:
    void ConnectWithRetries();
    void OpenConnection();
    void GetServerInfo();
    void CheckServerVersion();
    void StartSession();
    void StartReader();
    void StopReader();
    void StopSession();
    void Disconnect();
    boost::shared_ptr<mtl::CMTLCommandResult> ExecuteSync(const boost::shared_ptr<mtl::CMTLCommand>& command);
    boost::shared_ptr<mtl::CMTLCommandResult> ExecuteAsync(
        const boost::shared_ptr<mtl::CMTLCommand>& command);
    void ReaderThreadProc();
    void FailAllPending(const std::exception& e);
    std::string EndpointText() const;

    const boost::shared_ptr<CHqsServer::Parameters> parameters_;
    const uint32_t sessionType_;
    const std::string sessionName_;
    std::recursive_mutex clientLock_;
    const boost::shared_ptr<io::CNetworkReconnectCtx> reconnect_;
    boost::shared_ptr<IHqsConnection> connection_;  // guarded by clientLock_
    const boost::shared_ptr<IHqsConnectionFactory> factory_;
    guid::guid_t sessionId_;  // guarded by clientLock_
    std::string serverVersionText_;
    std::string serverFullVersionText_;
    std::string integrationVersionText_;
    boost::shared_ptr<CHqsCompatibilityFlags> flags_;
    SVersion serverVersion_;
    const bool serverBusySupported_;
    CPendingResults pending_;
    boost::shared_ptr<synch::thread_t> reader_;
    boost::shared_ptr<IHqsConnection> readerConnection_;  // set before the reader starts
    boost::shared_ptr<mtl::CMTLStream> stream_;           // commands are written here, under clientLock_
};

}  // namespace plug_common
