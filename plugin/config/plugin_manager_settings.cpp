/*
 * Fills the plug-in manager settings from an XML file and falls back to built-in values. The
 * settings object starts with the defaults; LoadPluginManagerSettings builds the file path and
 * ReadPluginManagerSettingsFile replaces the values in one step when the whole file has been read.
 * A std::exception on the way ends as a log line, and the caller gets no sign of it.
 * LogPluginManagerSettings prints whatever values are then in force.
 */
#include "plugin/config/plugin_manager_settings.h"

#include <exception>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/fs_functions.h"
#include "CommonLib/streams/xml_attributes.h"
#include "CommonLib/streams/xml_tree.h"
#include "CommonLib/text/text_encoding.h"
#include "CommonLib/threads/posix_file.h"
#include "NetLib/netlib/plugin_common_section.h"
#include "plugin/config/plugin_xml_loader.h"

namespace plug_common {

namespace {

// These values are used twice, by the constructor and as the fallback for each attribute, so a
// file without an attribute and no file at all give the same result on a fresh object.
constexpr int32_t kMinPluginManagerPort = 6791;
constexpr int32_t kManagerConnectionAttemptsCount = 30;
constexpr const char* kManagerLockDir = "/tmp";
constexpr const char* kLogsDir = "/tmp";
constexpr uint32_t kMaxLogsCount = 100;
// Must fit a signed int, like the count above, because read_int takes its default as an int.
constexpr uint32_t kMaxLogSize = 20971520;

constexpr const char* kFileName = "kavor_common_config.xml";

// The exception's text, or `fallback` when it has none.
std::string text_of(const std::exception& e, const char* fallback) {
    // what() is tested for null before its first character is read, as building a std::string from
    // a null pointer is undefined.
    const char* text = e.what();
    return text != nullptr && *text != '\0' ? std::string(text) : std::string(fallback);
}

int read_int(const xmlpp::CXmlNode& node, const char* name, int default_value) {
    int value = default_value;
    xmlpp::GetIntAttribute(node, name, value, default_value);
    return value;
}

std::string read_string(const xmlpp::CXmlNode& node, const char* name, const std::string& default_value) {
    std::string value;
    xmlpp::GetAttribute(node, name, value, default_value);
    return value;
}

}  // namespace

PluginManagerSettings::PluginManagerSettings()
    : minPluginManagerPort_(kMinPluginManagerPort),
      managerConnectionAttemptsCount_(kManagerConnectionAttemptsCount),
      managerLockDir_(kManagerLockDir),
      logsDir_(kLogsDir),
      maxLogsCount_(kMaxLogsCount),
      maxLogSize_(kMaxLogSize) {}

// The returned reference allows changes. The static orders only the construction, not later writes
// made through that reference, so load the settings before other threads read them.
PluginManagerSettings& PluginManagerSettings::Instance() {
    // Its initialisation is serialised by the language: one instance, whoever calls first.
    static PluginManagerSettings instance;
    return instance;
}

void LoadPluginManagerSettings(PluginManagerSettings& settings, const std::wstring& directory) noexcept {
    std::string path;
    try {
        path = util::wide_to_utf8(directory);
        // An empty directory gets no slash, which would turn the name into a path below the root;
        // the bare file name is then relative to the working directory. "/opt/kavor" gives
        // "/opt/kavor/kavor_common_config.xml". The empty test must come first, because back()
        // needs a character.
        if (!path.empty() && path.back() != '/') {
            path += '/';
        }
        path += kFileName;
    } catch (const std::exception& e) {
        plugin_common_section().message("Unable to init plugin manager settings. Using default values. %1",
                                        text_of(e, "Unknown reason"));
        return;
    }
    ReadPluginManagerSettingsFile(settings, path);
}

// The function is noexcept, so an exception that is not a std::exception would end the program.
// The inner try adds one common trace line to a missing and an unreadable file, and the outer one
// logs the result.
void ReadPluginManagerSettingsFile(PluginManagerSettings& settings, const std::string& path) noexcept {
    try {
        try {
            if (!util::fs_exists(path)) {
                throw exc::runtime_exc_t("Cannot find plug-in manager configuration file");
            }
            posix::posix_file_t::OpenForRead(path);
        } catch (const std::exception& e) {
            exc::rethrow_with_trace("Failed to read plug-in manager configuration file", e);
        }
        CPluginXmlLoader loader(false);
        loader.Load(path, false);
        // GetChild throws when either element is missing, so such a file changes nothing. This
        // differs from a missing attribute, which gives the default for that one value.
        const xmlpp::CXmlNode parameters = xmlpp::GetChild(
            xmlpp::GetChild(xmlpp::CXmlNode(loader.GetDocument()), "Config"), "PluginParameters");

        // Read whole before anything is stored, so a failure leaves the settings as they were.
        PluginManagerSettings read = settings;
        // The fallbacks here and below are the built-in constants, not the values `settings` held:
        // a port set earlier returns to 6791 when the file leaves it out.
        read.minPluginManagerPort_ = read_int(parameters, "minPluginManagerPort", kMinPluginManagerPort);
        read.managerConnectionAttemptsCount_ =
            read_int(parameters, "managerConnectionAttempsCount", kManagerConnectionAttemptsCount);
        read.managerLockDir_ = read_string(parameters, "managerLockDir", kManagerLockDir);
        read.logsDir_ = read_string(parameters, "logsDir", kLogsDir);
        // The file holds them as signed numbers, like the other integers.
        read.maxLogsCount_ = static_cast<uint32_t>(read_int(parameters, "maxLogsCount", kMaxLogsCount));
        // The conversion to unsigned wraps, so -1 in the file is stored as 4294967295.
        read.maxLogSize_ = static_cast<uint32_t>(read_int(parameters, "maxLogSize", kMaxLogSize));
        read.cryptoProviderDir_ = read_string(parameters, "cryptoProviderDir", "");
        read.cryptoProviderConfig_ = read_string(parameters, "cryptoProviderConfig", "");
        settings = read;
    } catch (const std::exception& e) {
        plugin_common_section().message("Unable to load params from file [%1]. %2", path,
                                        text_of(e, "Unknown error"));
    }
}

// Call it after loading: it shows the values in use, defaults included, and does not tell which of
// them came from the file.
void LogPluginManagerSettings(const PluginManagerSettings& settings) noexcept {
    logging::log_section_t& log = plugin_common_section();
    log.verbose("Plugin manager port is [%1]", settings.GetMinPluginManagerPort());
    log.verbose("Plugin to manager connection attempts count is [%1]",
                settings.GetManagerConnectionAttemptsCount());
    log.verbose("Manager lock directory is [%1]", settings.GetManagerLockDir());
    log.verbose("Logs directory is [%1]", settings.GetLogsDir());
    log.verbose("Max logs count is [%1]", settings.GetMaxLogsCount());
    log.verbose("Max log size is [%1]", settings.GetMaxLogSize());
    log.verbose("Crypto provider search path [%1]", settings.GetCryptoProviderDir());
    log.verbose("Config for crypto providers [%1]", settings.GetCryptoProviderConfig());
}

}  // namespace plug_common
