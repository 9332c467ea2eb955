#include "agents/nfs/servicemgrlib/system_service_type.h"

#include <exception>

#include <boost/filesystem/path.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/threads/process_info.h"
#include "agents/nfs/servicemgrlib/initv_service_manager.h"
#include "agents/nfs/servicemgrlib/systemd_service_manager.h"

namespace servicemgrlib {

ESystemServiceType SystemServiceTypeFromExecutable(const std::string& executable) {
    const std::string stem = boost::filesystem::path(executable).stem().string();
    if (stem == "systemd") {
        return ESystemServiceType::Systemd;
    }
    if (stem == "init") {
        return ESystemServiceType::InitV;
    }
    return ESystemServiceType::Unknown;
}

ESystemServiceType GetSystemServiceType(const std::string& exeLink) {
    logging::trace_t trace(service_manager_log(), "Resolving service type.");
    // As the process reader does for pid 1: a process without a command line or without a
    // readable "exe" link is not there.
    const std::string folder = boost::filesystem::path(exeLink).parent_path().string();
    std::string executable;
    bool found = false;
    try {
        found = !posix::proc::get_process_cmdline(folder).empty() &&
                posix::proc::get_process_exe(folder, executable);
    } catch (const std::exception&) {
        found = false;
    }
    if (!found) {
        throw exc::runtime_exc_t("Process with pid [%1] was not found.", 1);
    }
    const ESystemServiceType type = SystemServiceTypeFromExecutable(executable);
    trace.ok();
    return type;
}

std::shared_ptr<IServiceManager> GetServiceManager(const std::string& exeLink) {
    const ESystemServiceType type = GetSystemServiceType(exeLink);
    switch (type) {
        case ESystemServiceType::Systemd:
            return std::make_shared<CSystemdServiceManager>("systemctl");
        case ESystemServiceType::InitV:
            return std::make_shared<CInitVServiceManager>("service");
        default:
            break;
    }
    throw exc::runtime_exc_t("Unknown system service type [%1]", static_cast<int>(type));
}

}  // namespace servicemgrlib
