#include "agents/nfs/servicemgrlib/service_manager.h"

#include <exception>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/not_impl_exc.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/predefined_sections.h"
#include "CommonLib/text/string_ops.h"
#include "CommonLib/threads/child_process.h"

namespace servicemgrlib {

std::string ServiceStatusToString(EServiceStatus status) {
    switch (status) {
        case EServiceStatus::Starting:
            return "Starting";
        case EServiceStatus::Running:
            return "Running";
        case EServiceStatus::Stopping:
            return "Stopping";
        case EServiceStatus::Stoped:
            return "Stoped";
        case EServiceStatus::Exited:
            return "Exited";
    }
    throw exc::runtime_exc_t("Unable to convert service status [%1] to string", static_cast<int32_t>(status));
}

IServiceManager::~IServiceManager() = default;

std::vector<SServiceInfo> IServiceManager::ListServices() {
    throw exc::CNotImplExc("IServiceManager", "ListServices");
}

SCommandOutput RunServiceCommand(const std::string& tool, const std::vector<std::string>& arguments,
                                 bool throwOnError) {
    const std::string command = tool + " " + util::str_join(arguments, " ");
    try {
        posix::CChildProcess::SStartParams params(logging::dmn_section(), arguments, true);
        params.SetCloseOtherDescriptors(true);
        auto out = boost::make_shared<std::string>();
        auto err = boost::make_shared<std::string>();
        SCommandOutput result;
        {
            posix::CChildProcess child(tool, params);
            child.StartOutputReading(out, err);
            result.exitCode = child.WaitForExit();
        }
        result.stdOut = *out;
        result.stdErr = *err;
        if (result.exitCode != 0 && throwOnError) {
            throw exc::runtime_exc_t("Failed to run command [%1], error code [%2], error [%3].", command,
                                     result.exitCode, result.stdErr);
        }
        return result;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to run command [%1]", command, e);
    }
}

namespace {

logging::log_section_t& section() {
    static logging::log_section_t* const one = new logging::log_section_t("servicemgr");
    return *one;
}

// Built during static initialisation; lets go of the log at exit, as the agent's own sections.
struct lifetime_t {
    lifetime_t() { section(); }
    ~lifetime_t() { section().release_at_exit(); }
};

const lifetime_t g_lifetime;

}  // namespace

logging::log_section_t& service_manager_log() {
    return section();
}

}  // namespace servicemgrlib
