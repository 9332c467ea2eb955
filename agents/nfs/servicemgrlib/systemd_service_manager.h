// servicemgrlib::CSystemdServiceManager: IServiceManager over systemctl, with a service's state
// read from its SubState property.
//
//   servicemgrlib::CSystemdServiceManager systemd("systemctl");
//   systemd.GetStatus("nfs-server");   // "SubState=running" gives EServiceStatus::Running
//
// Every run has throwOnError set; the context texts are those of IServiceManager, with "Failed to
// get systemd service [<name>] status" and "Failed to list services.". No state; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agents/nfs/servicemgrlib/service_manager.h"

namespace servicemgrlib {

// The sub-states of a systemd service unit, in the order of their texts ("dead", "start-pre",
// ..., "auto-restart").
enum class ESystemdSubState : int32_t {
    Dead = 0,
    StartPre = 1,
    Start = 2,
    StartPost = 3,
    Running = 4,
    Exited = 5,
    Reload = 6,
    Stop = 7,
    StopWatchdog = 8,
    StopSigterm = 9,
    StopSigkill = 10,
    StopPost = 11,
    FinalSigterm = 12,
    FinalSigkill = 13,
    Failed = 14,
    AutoRestart = 15,
};

// Tab, line feed and carriage return trimmed (blanks are not), then compared exactly; no match
// raises exc::runtime_exc_t "Failed to convert string [<text as given>] to systemd status".
ESystemdSubState SystemdSubStateFromString(const std::string& text);
// A value outside the sixteen raises exc::runtime_exc_t "Unrecognized systemd status [<n>].".
EServiceStatus SystemdSubStateToServiceStatus(ESystemdSubState subState);

class CSystemdServiceManager : public IServiceManager {
public:
    explicit CSystemdServiceManager(std::string tool = "systemctl");

    void Enable(const std::string& name) override;
    void Disable(const std::string& name) override;
    void Start(const std::string& name) override;
    void Stop(const std::string& name) override;
    void Restart(const std::string& name) override;
    void Reload(const std::string& name) override;
    // "is-active" exiting with 0.
    bool IsRunning(const std::string& name) override;
    // "show -p SubState": an output of 9 characters or fewer raises "Invalid format of [SubState]
    // string [<output>]"; the first 9 are dropped unread and the rest converted.
    EServiceStatus GetStatus(const std::string& name) override;
    // "list-units ... --output json": the entries whose "load" is absent or "loaded".
    std::vector<SServiceInfo> ListServices() override;

private:
    void Run(const std::vector<std::string>& arguments);
    std::string tool_;
};

}  // namespace servicemgrlib
