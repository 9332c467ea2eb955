// logging::log_file_settings_t: the process-wide limits of the log file: the size at which it
// is rotated and the highest number of the archive chain beside it (log_rotation.h). Loaded on
// first use from the agent options file, "AgentMaxLogSize" and "AgentMaxLogCount":
//
//   logging::log_file_settings_t::instance().set_max_size(config.max_log_size);
//   logging::set_log_file_limits(options.log_max_size, options.log_max_ages);  // agents
//
// Thread-safety: the record is created under the language's thread-safe static initialisation
// and has no lock; the setters are meant for start-up, before other threads log.
#pragma once

#include <cstdint>
#include <string>

namespace logging {

struct log_file_settings_t {
    static constexpr uint64_t kDefaultMaxSize = 15728640;  // 15 MiB
    static constexpr uint32_t kDefaultMaxCount = 10;
    static constexpr uint32_t kMaxCountLimit = 1000;
    static constexpr uint64_t kMinMaxSize = 1048576;  // the floor of set_max_size

    // A log file of at least this many bytes is rotated; 0 switches rotation off.
    uint64_t max_size = kDefaultMaxSize;
    // The highest number of the archive chain <name>.<i>.log.gz.
    uint32_t max_count = kDefaultMaxCount;

    // The record, loaded on first use with load(read_agent_log_limits at the agent options
    // file).
    static log_file_settings_t& instance();

    // Stores `count`, 1000 when larger.
    void set_max_count(uint32_t count);
    // Stores `size`, 1048576 when smaller.
    void set_max_size(uint64_t size);

    // The defaults, then the agent options file's values when read_agent_log_limits finds them;
    // a count above 1000 (a negative file value among them) becomes 1000, a size stays as read
    // (0 switches rotation off).
    static log_file_settings_t load(const std::string& config_path);
};

// Stores both limits unchanged (no bounds), then lets the process log check its file at once
// (log_t::rotate_if_needed).
void set_log_file_limits(uint64_t max_size, uint32_t max_count);

}  // namespace logging

namespace posix {

// The agent options file read for the log limits.
constexpr const char* kAgentConfigPath = "/etc/KavorAgentConfig";

// Reads "AgentMaxLogSize" (unsigned 64-bit) into `max_size` and, only when that was read,
// "AgentMaxLogCount" (32-bit) into `max_count`; a missing or unreadable key leaves its variable
// alone. True when both were read. A missing file reads as empty (its reader logs why).
bool read_agent_log_limits(uint64_t& max_size, int32_t& max_count,
                           const std::string& config_path = kAgentConfigPath);

}  // namespace posix
