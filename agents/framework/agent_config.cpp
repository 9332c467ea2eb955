#include "agents/framework/agent_config.h"

#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <fstream>
#include <sstream>

#include <boost/program_options.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/path_utils.h"
#include "CommonLib/threads/errno_exc.h"
#include "agents/framework/agent_log_sections.h"

namespace KAVOR_AGENT_NAMESPACE {
namespace KAVOR_AGENT_MTL_NAMESPACE {
namespace {

namespace po = boost::program_options;

constexpr mode_t kRequiredMode = S_IFREG | 0644;

std::string octal(unsigned long value) {
    std::ostringstream text;
    text << std::oct << value;
    return text.str();
}

void check_permissions(const std::string& path) {
    try {
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) {
            throw posix::errno_exc_t("Unable to get stat for item [%1].", path, errno);
        }
        if (status.st_uid != 0) {
            throw exc::runtime_exc_t("Wrong file owner user [%1].",
                                     static_cast<unsigned long>(status.st_uid));
        }
        if (status.st_gid != 0) {
            throw exc::runtime_exc_t("Wrong file owner group [%1].",
                                     static_cast<unsigned long>(status.st_gid));
        }
        if (status.st_mode != kRequiredMode) {
            throw exc::runtime_exc_t("Wrong file permissions [" + octal(status.st_mode) + "].");
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to validate file permissions for [%2].",
                                agent_profile_t::kConfigDescription, path, e);
    }
}

}  // namespace

SAgentConfig& SAgentConfig::instance() {
    static SAgentConfig config;
    return config;
}

void LoadAgentConfig(SAgentConfig& config, const std::string& path) {
    try {
        if (!CPathUtils::Exists(path)) {
            framework_log().message("Config file not exists on path [%1].", path);
            return;
        }
        if (!CPathUtils::IsRegularFile(path)) {
            throw exc::runtime_exc_t("Target path is not a regular file.");
        }
        check_permissions(path);

        // Parsed into a copy: a failure leaves the record as it was.
        SAgentConfig loaded = config;
        po::options_description description(agent_profile_t::kConfigDescription);
        description.add_options()("isUnsecureMTLLogging",
                                  po::value<bool>(&loaded.isUnsecureMTLLogging)->default_value(false))(
            "tempDir",
            po::value<std::string>(&loaded.tempDir)->default_value(agent_profile_t::kDefaultTempDir));
        std::ifstream file(path);
        if (!file) {
            throw posix::errno_exc_t("Failed to open file [%1].", path, errno);
        }
        po::variables_map values;
        po::store(po::parse_config_file(file, description, false), values);
        po::notify(values);
        config = loaded;
    } catch (const std::exception& e) {
        framework_log().warning_with_exception("Failed to load %1 from file [%2].",
                                               agent_profile_t::kConfigDescription, path, e);
    }
}

}  // namespace KAVOR_AGENT_MTL_NAMESPACE
}  // namespace KAVOR_AGENT_NAMESPACE
