// plug_common::CAgentParameters: the values of the section "AgentParams" of the plug-in
// configuration, as the configuration model loaded them (plugin_common_config.h):
//
//   const auto options = model.GetAgentParameters()->CreateReconnectOptions();
//   options->IsEnabled();   // "isReconnectEnabled", 15 s and 300 s by default
//
// Held by shared pointer; the model's setters change it, every holder sees the change. No lock:
// one thread at a time, like the model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "plugin/config/backup_job_compression.h"
#include "plugin/config/preferred_network.h"

namespace io {
class CNetworkReconnectOptions;
}  // namespace io

namespace plug_common {

class CAgentParameters {
public:
    // Every field, named after its key; zero or empty until the model fills it with the
    // configured value or the default of CPluginDefaultValuesManager.
    struct fields_t {
        std::string agentPath;  // UTF-8
        int agentPriority{};
        uint64_t queueSize{};
        uint64_t queueBlockSize{};
        BackupJobCompression::type compression{};
        BackupJobCompression::type trafficCompression{};
        bool calculateDigestsOnRepository{};
        uint32_t transportConnectionCount{};
        int queueCreationTimeoutSec{};
        bool isReconnectEnabled{};
        uint32_t reconnectAttemptIntervalSec{};
        uint32_t reconnectOverallTimeoutSec{};
        std::vector<PreferredNetwork> preferredNetworks;
    };

    explicit CAgentParameters(fields_t fields);

    std::string GetAgentPath() const { return fields_.agentPath; }
    int GetAgentPriority() const { return fields_.agentPriority; }
    uint64_t GetQueueSize() const { return fields_.queueSize; }
    uint64_t GetQueueBlockSize() const { return fields_.queueBlockSize; }
    BackupJobCompression::type GetCompression() const { return fields_.compression; }
    BackupJobCompression::type GetTrafficCompression() const { return fields_.trafficCompression; }
    bool GetCalculateDigestsOnRepository() const { return fields_.calculateDigestsOnRepository; }
    uint32_t GetTransportConnectionCount() const { return fields_.transportConnectionCount; }
    int GetQueueCreationTimeoutSec() const { return fields_.queueCreationTimeoutSec; }
    bool IsReconnectEnabled() const { return fields_.isReconnectEnabled; }
    uint32_t GetReconnectAttemptIntervalSec() const { return fields_.reconnectAttemptIntervalSec; }
    uint32_t GetReconnectOverallTimeoutSec() const { return fields_.reconnectOverallTimeoutSec; }
    std::vector<PreferredNetwork> GetPreferredNetworks() const { return fields_.preferredNetworks; }

    // The record alone; the model writes the document.
    void SetAgentPriority(int value) { fields_.agentPriority = value; }
    void SetCompression(BackupJobCompression::type value) { fields_.compression = value; }
    void SetPreferredNetworks(const std::vector<PreferredNetwork>& values);

    // New options: enabled with the interval and the overall time-out in milliseconds when
    // reconnects are enabled, else disabled with the defaults of io::CNetworkReconnectOptions.
    // A failure gets the trace line "Unable to initialize reconnect options".
    boost::shared_ptr<io::CNetworkReconnectOptions> CreateReconnectOptions() const;

private:
    fields_t fields_;
};

}  // namespace plug_common
