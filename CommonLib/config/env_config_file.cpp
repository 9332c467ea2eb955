#include "CommonLib/config/env_config_file.h"

#include <exception>
#include <fstream>
#include <limits>
#include <stdexcept>

#include <boost/filesystem.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/fs_functions.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/text/trimming_and_affixes.h"

namespace {

constexpr const char* kValueBlanks = " \t\r\n";

// Made before the program's threads start.
[[maybe_unused]] const logging::log_section_t& g_made_at_start = configparser_section();

}  // namespace

logging::log_section_t& configparser_section() {
    static logging::log_section_t* const section = new logging::log_section_t("configparser");
    return *section;
}

configuration_map_t ReadConfigurationFile(const std::string& path, bool log_parameters) noexcept {
    try {
        return ParseConfigurationFile(path, log_parameters);
    } catch (const std::exception&) {
        configparser_section().warning("Failed to read configuration from file \"%1\".", path);
    }
    return configuration_map_t();
}

configuration_map_t ParseConfigurationFile(const std::string& path, bool log_parameters) {
    try {
        logging::trace_t trace(configparser_section(),
                               format_message_keeping_errno("Configuration file [%1] is parsed.", path));
        configuration_map_t result =
            ParseConfigurationContent(ReadConfigurationFileText(path), log_parameters);
        trace.close();
        return result;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to read configuration from file: %1.", path, e);
    }
}

std::string ReadConfigurationFileText(const std::string& path) {
    if (!util::fs_exists(path)) {
        throw exc::runtime_exc_t("Configuration file \"%1\" does not exist.", path);
    }
    std::string text;
    ReadWholeFile(path, text);
    return text;
}

void ReadWholeFile(const std::string& path, std::string& out) {
    std::ifstream in;
    in.exceptions(std::ios::failbit | std::ios::badbit);
    in.open(path, std::ios::binary);
    const uintmax_t size = boost::filesystem::file_size(path);
    if (size > static_cast<uintmax_t>(std::numeric_limits<std::streamsize>::max())) {
        throw std::length_error("File size exceeds max read size");
    }
    out.resize(static_cast<size_t>(size));
    in.read(&out[0], static_cast<std::streamsize>(size));
}

std::string StripConfigurationComment(const std::string& value) {
    size_t cut = std::string::npos;
    const size_t open = value.find('\'');
    const size_t close = open == std::string::npos ? std::string::npos : value.find('\'', open + 1);
    if (close == std::string::npos) {
        cut = value.find('#');
    } else {
        cut = value.find('#', close + 1);
    }
    return util::str_trim(value.substr(0, cut), kValueBlanks);
}

configuration_map_t ParseConfigurationContent(const std::string& text, bool log_parameters) {
    try {
        configuration_map_t result;
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                end = text.size();
            }
            const std::string line = text.substr(start, end - start);
            start = end + 1;
            const size_t equals = line.find('=');
            if (equals == std::string::npos || line.find('#') < equals) {
                continue;
            }
            const std::string key = util::str_trim(line.substr(0, equals), " \t");
            const std::string value =
                util::str_trim(StripConfigurationComment(line.substr(equals + 1)), "'\"");
            if (log_parameters) {
                configparser_section().message("Parameter [%1] with value [%2] has been read.", key, value);
            }
            const auto found = result.find(key);
            if (found != result.end()) {
                configparser_section().warning(
                    "Parameter [%1] is encountered multiple times.Value [%2] is replaced with value [%3].",
                    key, found->second, value);
                found->second = value;
            } else {
                result.emplace(key, value);
            }
        }
        return result;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to parse configuration file.", e);
    }
}

configuration_map_t ParseConfigurationBuffer(const std::string& text, bool log_parameters) {
    try {
        logging::trace_t trace(configparser_section(), "Configuration content is parsed.");
        configuration_map_t result = ParseConfigurationContent(text, log_parameters);
        trace.ok();
        return result;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to read configuration from buffer.", e);
    }
}

configuration_map_t ReadConfigurationBuffer(const std::string& text, bool log_parameters) noexcept {
    try {
        return ParseConfigurationBuffer(text, log_parameters);
    } catch (const std::exception& e) {
        configparser_section().warning_with_exception("Failed to read configuration from buffer.", e);
    }
    return configuration_map_t();
}
