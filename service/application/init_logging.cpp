#include "service/application/init_logging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "CommonLib/files/fs_path_text.h"
#include "CommonLib/files/path_utils.h"
#include "CommonLib/logging/log_file_settings.h"
#include "CommonLib/logging/log_setup.h"
#include "CommonLib/logging/system_info.h"
#include "CommonLib/text/log_name_packing.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/module_path.h"
#include "service/config/service_config.h"
#include "service/tpx_section.h"

std::string MakeLogSpecification(const std::string& base_log_path, const std::string& log_name) {
    return "-lflush,cleanup,nofollow," + util::fs_combine_path(util::pack_log_name(base_log_path), log_name);
}

void SetLogFileMode(const std::string& path) {
    // The log folder is a setting: a link put in the log's place must not hand its target's
    // mode to everyone.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        throw posix::errno_exc_t("chmod(%1) has failed.", path, errno);
    }
    const int result = ::fchmod(fd, 0644);
    const int code = errno;
    ::close(fd);
    if (result != 0) {
        throw posix::errno_exc_t("chmod(%1) has failed.", path, code);
    }
}

void InitLogging(const std::string& log_name) {
    CServiceConfig& config = CServiceConfig::Instance();
    logging::log_file_settings_t& settings = logging::log_file_settings_t::instance();
    settings.set_max_count(static_cast<uint32_t>(config.GetMaxLogCount()));
    settings.set_max_size(config.GetMaxLogSize());
    logging::init_log(MakeLogSpecification(config.GetBaseLogPath(), log_name), true);
    SetLogFileMode(util::fs_combine_path(config.GetBaseLogPath(), log_name));
    config.Dump();
}

void LogStartBanner(const std::string& title) {
    service::tpx_section().message(std::string(84, '='));
    logging::log_system_info(title);
}

std::string GetExecutableDirectory() {
    static const std::string directory = CPathUtils::GetParentPath(lin::get_self_exe_path(), false);
    return directory;
}
