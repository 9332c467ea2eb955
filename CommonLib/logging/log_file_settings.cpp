/*
 * Keeps one process-wide pair of log limits and fills it from the agent options file on the first
 * instance() call. Start-up code may then change it through the setters, or through
 * set_log_file_limits, which also makes the process log act on the new values.
 */
#include "CommonLib/logging/log_file_settings.h"

#include "CommonLib/config/registry_options_reader.h"
#include "CommonLib/logging/log.h"

namespace logging {

log_file_settings_t& log_file_settings_t::instance() {
    static log_file_settings_t settings = load(posix::kAgentConfigPath);
    return settings;
}

log_file_settings_t log_file_settings_t::load(const std::string& config_path) {
    log_file_settings_t settings;
    int32_t count = static_cast<int32_t>(settings.max_count);
    posix::read_agent_log_limits(settings.max_size, count, config_path);
    // The unsigned comparison catches negatives too: -1 becomes 4294967295, which exceeds 1000 and
    // is stored as 1000.
    settings.max_count =
        static_cast<uint32_t>(count) > kMaxCountLimit ? kMaxCountLimit : static_cast<uint32_t>(count);
    return settings;
}

void log_file_settings_t::set_max_count(uint32_t count) {
    max_count = count > kMaxCountLimit ? kMaxCountLimit : count;
}

void log_file_settings_t::set_max_size(uint64_t size) {
    max_size = size < kMinMaxSize ? kMinMaxSize : size;
}

void set_log_file_limits(uint64_t max_size, uint32_t max_count) {
    log_file_settings_t& settings = log_file_settings_t::instance();
    settings.max_size = max_size;
    settings.max_count = max_count;
    // Both limits are stored before this check, so the rotation sees the new ones; without a
    // process log they are just kept.
    if (const boost::shared_ptr<log_t> log = log_t::instance()) {
        log->rotate_if_needed();
    }
}

}  // namespace logging

namespace posix {

bool read_agent_log_limits(uint64_t& max_size, int32_t& max_count, const std::string& config_path) {
    const CRegistryOptionsReader reader(config_path);
    if (!reader.GetUInt64(L"AgentMaxLogSize", max_size)) {
        return false;
    }
    return reader.GetInt32(L"AgentMaxLogCount", max_count);
}

}  // namespace posix
