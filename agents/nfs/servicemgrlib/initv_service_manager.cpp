#include "agents/nfs/servicemgrlib/initv_service_manager.h"

#include <exception>
#include <utility>

#include "CommonLib/errors/not_impl_exc.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"

namespace servicemgrlib {
namespace {

const char kClassName[] = "CInitVServiceManager";
const char kBootTool[] = "chkconfig";

template <typename Body>
auto with_context(const std::string& context, Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace(context, e);
    }
}

}  // namespace

CInitVServiceManager::CInitVServiceManager(std::string tool) : tool_(std::move(tool)) {}

void CInitVServiceManager::Enable(const std::string& name) {
    with_context("Failed to enable service [" + name + "]", [&] {
        RunServiceCommand(kBootTool, {name, "on"}, true);
    });
}

void CInitVServiceManager::Disable(const std::string& name) {
    with_context("Failed to disable service [" + name + "]", [&] {
        RunServiceCommand(kBootTool, {name, "off"}, true);
    });
}

void CInitVServiceManager::Start(const std::string& name) {
    with_context("Failed to start service [" + name + "]", [&] {
        if (!IsRunning(name)) {
            RunServiceCommand(tool_, {name, "start"}, true);
        }
    });
}

void CInitVServiceManager::Stop(const std::string& name) {
    with_context("Failed to stop service [" + name + "]", [&] {
        if (IsRunning(name)) {
            RunServiceCommand(tool_, {name, "stop"}, true);
        }
    });
}

void CInitVServiceManager::Restart(const std::string& name) {
    with_context("Failed to restart service [" + name + "]", [&] {
        RunServiceCommand(tool_, {name, "restart"}, true);
    });
}

void CInitVServiceManager::Reload(const std::string& name) {
    with_context("Failed to reload service [" + name + "]",
                 [&] { throw exc::CNotImplExc(kClassName, "Reload"); });
}

bool CInitVServiceManager::IsRunning(const std::string& name) {
    try {
        return GetStatus(name) == EServiceStatus::Running;
    } catch (const std::exception&) {
        return false;
    }
}

EServiceStatus CInitVServiceManager::GetStatus(const std::string& name) {
    return with_context("Failed to get InitV service [" + name + "] status", [&] {
        const SCommandOutput output = RunServiceCommand(tool_, {name, "status"}, false);
        switch (output.exitCode) {
            case 0:
                return EServiceStatus::Running;
            case 1:
            case 2:
            case 3:
                return EServiceStatus::Stoped;
            default:
                throw exc::runtime_exc_t("Failed to get service [%1] status, error code [%2], error [%3].",
                                         name, output.exitCode, output.stdErr);
        }
    });
}

std::vector<SServiceInfo> CInitVServiceManager::ListServices() {
    return with_context("Failed to list services", [&]() -> std::vector<SServiceInfo> {
        throw exc::CNotImplExc(kClassName, "ListServices");
    });
}

}  // namespace servicemgrlib
