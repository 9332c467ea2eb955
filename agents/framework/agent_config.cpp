#include "agents/framework/agent_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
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

// The descriptor of an open file, closed with the holder.
struct file_descriptor_t {
    int fd = -1;
    ~file_descriptor_t() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Checked on the opened file itself, so that the file that is read is the file that was checked.
void check_permissions(int fd, const std::string& path) {
    try {
        struct stat status {};
        if (::fstat(fd, &status) != 0) {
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
        file_descriptor_t file;
        // Non-blocking: a path swapped for a FIFO must not hang the start; fstat refuses it.
        file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (file.fd < 0) {
            throw posix::errno_exc_t("Failed to open file [%1].", path, errno);
        }
        check_permissions(file.fd, path);
        std::string text;
        char buffer[4096];
        for (ssize_t count; (count = ::read(file.fd, buffer, sizeof buffer)) != 0;) {
            if (count < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw posix::errno_exc_t("Failed to read file [%1].", path, errno);
            }
            text.append(buffer, static_cast<size_t>(count));
        }

        // Parsed into a copy: a failure leaves the record as it was.
        SAgentConfig loaded = config;
        po::options_description description(agent_profile_t::kConfigDescription);
        description.add_options()("isUnsecureMTLLogging",
                                  po::value<bool>(&loaded.isUnsecureMTLLogging)->default_value(false))(
            "tempDir",
            po::value<std::string>(&loaded.tempDir)->default_value(agent_profile_t::kDefaultTempDir));
        std::istringstream content(text);
        po::variables_map values;
        po::store(po::parse_config_file(content, description, false), values);
        po::notify(values);
        config = loaded;
    } catch (const std::exception& e) {
        framework_log().warning_with_exception("Failed to load %1 from file [%2].",
                                               agent_profile_t::kConfigDescription, path, e);
    }
}

}  // namespace KAVOR_AGENT_MTL_NAMESPACE
}  // namespace KAVOR_AGENT_NAMESPACE
