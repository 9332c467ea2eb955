#include "agents/nfs/servicemgrlib/systemd_service_manager.h"

#include <cpprest/json.h>

#include <exception>
#include <utility>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/trimming_and_affixes.h"

namespace servicemgrlib {
namespace {

const char* const kSubStates[] = {"dead",          "start-pre",     "start",        "start-post",
                                  "running",       "exited",        "reload",       "stop",
                                  "stop-watchdog", "stop-sigterm",  "stop-sigkill", "stop-post",
                                  "final-sigterm", "final-sigkill", "failed",       "auto-restart"};

const EServiceStatus kStatusOfSubState[] = {
    EServiceStatus::Stoped,   EServiceStatus::Starting, EServiceStatus::Starting, EServiceStatus::Starting,
    EServiceStatus::Running,  EServiceStatus::Exited,   EServiceStatus::Starting, EServiceStatus::Stopping,
    EServiceStatus::Stopping, EServiceStatus::Stopping, EServiceStatus::Stopping, EServiceStatus::Stopping,
    EServiceStatus::Stopping, EServiceStatus::Stopping, EServiceStatus::Stoped,   EServiceStatus::Starting};

const char kSubStateProperty[] = "SubState";

template <typename Body>
auto with_context(const std::string& context, Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace(context, e);
    }
}

std::string string_field(const web::json::value& entry, const char* name) {
    return entry.at(utility::conversions::to_string_t(name)).as_string();
}

}  // namespace

ESystemdSubState SystemdSubStateFromString(const std::string& text) {
    const std::string trimmed = util::str_trim(text, "\t\n\r");
    for (int32_t value = 0; value < static_cast<int32_t>(std::size(kSubStates)); ++value) {
        if (trimmed == kSubStates[value]) {
            return static_cast<ESystemdSubState>(value);
        }
    }
    throw exc::runtime_exc_t("Failed to convert string [%1] to systemd status", text);
}

EServiceStatus SystemdSubStateToServiceStatus(ESystemdSubState subState) {
    const auto value = static_cast<uint32_t>(subState);
    if (value >= std::size(kStatusOfSubState)) {
        throw exc::runtime_exc_t("Unrecognized systemd status [%1].", static_cast<int32_t>(subState));
    }
    return kStatusOfSubState[value];
}

CSystemdServiceManager::CSystemdServiceManager(std::string tool) : tool_(std::move(tool)) {}

void CSystemdServiceManager::Run(const std::vector<std::string>& arguments) {
    RunServiceCommand(tool_, arguments, true);
}

void CSystemdServiceManager::Enable(const std::string& name) {
    with_context("Failed to enable service [" + name + "]", [&] { Run({"enable", name}); });
}

void CSystemdServiceManager::Disable(const std::string& name) {
    with_context("Failed to disable service [" + name + "]", [&] { Run({"disable", name}); });
}

void CSystemdServiceManager::Start(const std::string& name) {
    with_context("Failed to start service [" + name + "]", [&] {
        if (!IsRunning(name)) {
            Run({"start", name});
        }
    });
}

void CSystemdServiceManager::Stop(const std::string& name) {
    with_context("Failed to stop service [" + name + "]", [&] {
        if (IsRunning(name)) {
            Run({"stop", name});
        }
    });
}

void CSystemdServiceManager::Restart(const std::string& name) {
    with_context("Failed to restart service [" + name + "]", [&] { Run({"restart", name}); });
}

void CSystemdServiceManager::Reload(const std::string& name) {
    with_context("Failed to reload service [" + name + "]", [&] { Run({"reload", name}); });
}

bool CSystemdServiceManager::IsRunning(const std::string& name) {
    try {
        Run({"is-active", name});
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

EServiceStatus CSystemdServiceManager::GetStatus(const std::string& name) {
    return with_context("Failed to get systemd service [" + name + "] status", [&] {
        const SCommandOutput output = RunServiceCommand(tool_, {"show", "-p", kSubStateProperty, name}, true);
        const size_t prefix = std::size(kSubStateProperty);  // "SubState="
        if (output.stdOut.size() <= prefix) {
            throw exc::runtime_exc_t("Invalid format of [%1] string [%2]", kSubStateProperty, output.stdOut);
        }
        return SystemdSubStateToServiceStatus(SystemdSubStateFromString(output.stdOut.substr(prefix)));
    });
}

std::vector<SServiceInfo> CSystemdServiceManager::ListServices() {
    return with_context("Failed to list services.", [&] {
        const SCommandOutput output = RunServiceCommand(tool_,
                                                        {"list-units", "-t", "service", "--full", "--all",
                                                         "--output", "json", "--no-legend", "--no-pager"},
                                                        true);
        const web::json::value document =
            web::json::value::parse(utility::conversions::to_string_t(output.stdOut));
        std::vector<SServiceInfo> services;
        for (const web::json::value& entry : document.as_array()) {
            const auto load = utility::conversions::to_string_t("load");
            if (entry.has_field(load) &&
                entry.at(load).as_string() != utility::conversions::to_string_t("loaded")) {
                continue;
            }
            SServiceInfo info;
            info.name = string_field(entry, "unit");
            info.description = string_field(entry, "description");
            info.status =
                SystemdSubStateToServiceStatus(SystemdSubStateFromString(string_field(entry, "sub")));
            services.push_back(std::move(info));
        }
        return services;
    });
}

}  // namespace servicemgrlib
