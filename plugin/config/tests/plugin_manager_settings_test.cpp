#include "plugin/config/plugin_manager_settings.h"

#include <string>

#include <gtest/gtest.h>

#include "CommonLib/text/text_encoding.h"
#include "plugin/config/plugin_manager_id.h"
#include "tests/support/file_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace {

using plug_common::PluginManagerSettings;

// The eight fields as the log writes them.
std::string logged_settings(const PluginManagerSettings& settings) {
    test_support::log_capture_t capture;
    plug_common::LogPluginManagerSettings(settings);
    return capture.bodies();
}

// A kavor_common_config.xml in a temporary folder (a name with a blank on purpose).
class PluginManagerSettingsTest : public ::testing::Test {
protected:
    PluginManagerSettingsTest() : folder_("kavor manager settings") {}
    std::string file() const { return folder_.path() + "/kavor_common_config.xml"; }
    void write(const std::string& text) const { test_support::write_file(file(), text); }
    // Loads the folder (given with a trailing slash or not) into `settings` and returns the
    // failure the log reports: its lines from "Unable to load params" on, "" for none.
    std::string load(PluginManagerSettings& settings, const std::string& directory) const {
        test_support::log_capture_t capture;
        plug_common::LoadPluginManagerSettings(settings, util::utf8_to_wide(directory));
        const std::string log = capture.bodies();
        const size_t failure = log.find("plugin_co| Unable to load params");
        return failure == std::string::npos ? "" : log.substr(failure);
    }
    const std::string& folder() const { return folder_.path(); }

private:
    test_support::temp_folder_t folder_;
};

const char* const kDefaultsLogged =
    "plugin_co| Plugin manager port is [6791]\n"
    "plugin_co| Plugin to manager connection attempts count is [30]\n"
    "plugin_co| Manager lock directory is [/tmp]\n"
    "plugin_co| Logs directory is [/tmp]\n"
    "plugin_co| Max logs count is [100]\n"
    "plugin_co| Max log size is [20971520]\n"
    "plugin_co| Crypto provider search path []\n"
    "plugin_co| Config for crypto providers []\n";

TEST_F(PluginManagerSettingsTest, ReadsEveryKeyOfTheCommonConfigurationFile) {
    write(
        "<Config><PluginParameters minPluginManagerPort=\"7000\" managerConnectionAttempsCount=\"5\" "
        "managerLockDir=\"/var/lock/kavor\" logsDir=\"/var/log/kavor plug-ins\" maxLogsCount=\"7\" "
        "maxLogSize=\"1048576\" cryptoProviderDir=\"/opt/crypto\" cryptoProviderConfig=\"/opt/crypto/c.cnf\" "
        "/></Config>");
    PluginManagerSettings settings;
    EXPECT_EQ(load(settings, folder() + "/"), "");
    EXPECT_EQ(logged_settings(settings),
              "plugin_co| Plugin manager port is [7000]\n"
              "plugin_co| Plugin to manager connection attempts count is [5]\n"
              "plugin_co| Manager lock directory is [/var/lock/kavor]\n"
              "plugin_co| Logs directory is [/var/log/kavor plug-ins]\n"
              "plugin_co| Max logs count is [7]\n"
              "plugin_co| Max log size is [1048576]\n"
              "plugin_co| Crypto provider search path [/opt/crypto]\n"
              "plugin_co| Config for crypto providers [/opt/crypto/c.cnf]\n");
}

TEST_F(PluginManagerSettingsTest, AbsentKeysTakeTheirDefaults) {
    write("<Config><PluginParameters logsDir=\"/var/log/kavor\" /></Config>");
    PluginManagerSettings settings;
    EXPECT_EQ(load(settings, folder()), "");
    EXPECT_EQ(settings.GetLogsDir(), "/var/log/kavor");
    std::string expected = kDefaultsLogged;
    expected.replace(expected.find("Logs directory is [/tmp]"), 24, "Logs directory is [/var/log/kavor]");
    EXPECT_EQ(logged_settings(settings), expected);
}

TEST_F(PluginManagerSettingsTest, AFileThatCannotBeReadIsLoggedAndChangesNothing) {
    const std::string missing_file =
        "Cannot find plug-in manager configuration file\n"
        "plugin_co| >>  |--tr:Failed to read plug-in manager configuration file";
    struct case_t {
        const char* name;
        const char* content;  // nullptr: no file
        std::string reason;
    };
    const case_t cases[] = {
        {"no file", nullptr, missing_file},
        {"another root", "<Other><PluginParameters logsDir=\"/x\" /></Other>",
         "There is no node with the specified name: [Config]."},
        {"no parameters", "<Config><Other logsDir=\"/x\" /></Config>",
         "There is no node with the specified name: [PluginParameters]."},
        {"empty file", "", "There is no node with the specified name: [Config]."},
        {"malformed", "<Config><PluginParameters logsDir=\"/x\"></Config>",
         "Failed to load configuration file: Error reading end tag.\n"
         "plugin_co| >>  |--tr:Failed to load configuration file from path: " +
             file()},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.content != nullptr) {
            write(c.content);
        }
        PluginManagerSettings settings;
        EXPECT_EQ(load(settings, folder()),
                  "plugin_co| Unable to load params from file [" + file() + "]. " + c.reason + "\n");
        EXPECT_EQ(logged_settings(settings), kDefaultsLogged);
    }
}

TEST(PluginManagerSettings, TheProcessWideInstanceStartsWithTheDefaults) {
    EXPECT_EQ(&PluginManagerSettings::Instance(), &PluginManagerSettings::Instance());
    EXPECT_EQ(logged_settings(PluginManagerSettings::Instance()), kDefaultsLogged);
}

TEST(PluginManagerId, IsOneRandomIdForTheProcess) {
    const guid::guid_t& id = plug_common::GetPluginManagerId();
    EXPECT_NE(id, guid::guid_t());
    EXPECT_EQ(&id, &plug_common::GetPluginManagerId());
}

}  // namespace
