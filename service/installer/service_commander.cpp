#include "service/installer/service_commander.h"

#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/fs_functions.h"
#include "CommonLib/files/fs_path_text.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/trace.h"
#include "service/installer/sysinit_service_commander.h"
#include "service/installer/systemd_service_commander.h"

InitSystemKind DetectInitSystem(const std::string& systemd_directory) {
    logging::log_section_t& log = logging::general_section();
    log.message("Getting initialization system type");
    if (util::fs_path_exists(systemd_directory)) {
        log.message("Detected: systemd");
        return InitSystemKind::kSystemd;
    }
    log.message("Detected: init.d");
    return InitSystemKind::kInitD;
}

boost::shared_ptr<lin::IServiceCommander> CreateServiceCommander(SServiceCommanderSettings settings,
                                                                 const std::string& systemd_directory) {
    logging::trace_t trace(logging::general_section(), "Initializing Service Commander.");
    boost::shared_ptr<lin::IServiceCommander> installer;
    switch (DetectInitSystem(systemd_directory)) {
        case InitSystemKind::kSystemd:
            installer = boost::make_shared<lin::CSystemdServiceCommander>(std::move(settings));
            break;
        case InitSystemKind::kInitD:
            installer = boost::make_shared<lin::CSysinitServiceCommander>(std::move(settings));
            break;
        default:
            throw exc::runtime_exc_t("Initialization system is not supported");
    }
    trace.ok_with("Done");
    return installer;
}

std::string GetInstalledServicePath(InitSystemKind kind, const SServiceCommanderSettings& settings) {
    if (kind == InitSystemKind::kSystemd) {
        return util::fs_combine_path(kSystemdUnitDirectory, util::fs_get_file_name(settings.unitFilePath));
    }
    return util::fs_combine_path(kInitdScriptDirectory, util::fs_get_file_name(settings.initdScriptPath));
}
