#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "agents/framework/agent_config.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace zfssupport {
namespace zfsmtl {
namespace {

class LoadAgentConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "the file must belong to root";
        }
    }

    // A file with `content`, owned by `uid`:`gid` with `mode`.
    std::string file(const std::string& content, mode_t mode, uid_t uid = 0, gid_t gid = 0) {
        const std::string path = folder.path() + "/kavorzfsagent.conf";
        std::ofstream(path) << content;
        EXPECT_EQ(::chown(path.c_str(), uid, gid), 0);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    }

    // The record as a previous load left it.
    SAgentConfig config{false, "/var/tmp/before"};
    test_support::temp_folder_t folder{"kavor agent config"};
    test_support::log_capture_t capture;
};

TEST_F(LoadAgentConfigTest, ARootFileWithMode0644SetsTheKeysAndTheirDefaults) {
    LoadAgentConfig(config, file("isUnsecureMTLLogging = true\n", 0644));
    EXPECT_TRUE(config.IsUnsecureMtlLogging());
    EXPECT_EQ(config.GetTempDir(), "/tmp/kavorzfsagent");

    LoadAgentConfig(config, file("# comment\ntempDir = /srv/tmp\n", 0644));
    EXPECT_FALSE(config.IsUnsecureMtlLogging());
    EXPECT_EQ(config.GetTempDir(), "/srv/tmp");
}

TEST_F(LoadAgentConfigTest, RefusedFilesChangeNothingAndAreLoggedAsOneWarning) {
    struct Case {
        const char* name;
        std::string content;
        mode_t mode;
        uid_t uid;
        gid_t gid;
        std::string error;
    };
    const std::string validation = "\n--tr:Zfs Agent Config: Failed to validate file permissions for [";
    const Case cases[] = {
        {"mode 0600", "isUnsecureMTLLogging = true\n", 0600, 0, 0,
         "Wrong file permissions [100600]." + validation},
        {"mode 0664", "isUnsecureMTLLogging = true\n", 0664, 0, 0,
         "Wrong file permissions [100664]." + validation},
        {"owner", "isUnsecureMTLLogging = true\n", 0644, 1, 0, "Wrong file owner user [1]." + validation},
        {"group", "isUnsecureMTLLogging = true\n", 0644, 0, 1, "Wrong file owner group [1]." + validation},
        {"unknown key", "isUnsecureMTLLogging = true\nlogAll = yes\n", 0644, 0, 0,
         "unrecognised option 'logAll'"},
        {"bad value", "isUnsecureMTLLogging = maybe\n", 0644, 0, 0,
         "the argument ('maybe') for option 'isUnsecureMTLLogging' is invalid. Valid choices are 'on|off', "
         "'yes|no', '1|0' and 'true|false'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.content, c.mode, c.uid, c.gid);
        const size_t logged = capture.bodies().size();
        LoadAgentConfig(config, path);
        EXPECT_FALSE(config.IsUnsecureMtlLogging());
        EXPECT_EQ(config.GetTempDir(), "/var/tmp/before");
        const std::string log = capture.bodies().substr(logged);
        EXPECT_EQ(log.find("zfsmtlage| WARN|Failed to load Zfs Agent Config from file [" + path + "].\n"), 0u)
            << log;
        std::string error = c.error;
        if (error.find(validation) != std::string::npos) {
            error += path + "].";
        }
        // The error's lines follow as the warning's continuation lines.
        std::string expected = "zfsmtlage| >>  |" + error + "\n";
        for (size_t at = expected.find('\n'); at + 1 < expected.size(); at = expected.find('\n', at + 1)) {
            expected.insert(at + 1, "zfsmtlage| >>  |");
        }
        EXPECT_NE(log.find(expected), std::string::npos) << log;
    }
}

TEST_F(LoadAgentConfigTest, ADirectoryIsNoConfigFile) {
    LoadAgentConfig(config, folder.path());
    EXPECT_NE(capture.bodies().find("zfsmtlage| >>  |Target path is not a regular file.\n"),
              std::string::npos)
        << capture.bodies();
    EXPECT_EQ(config.GetTempDir(), "/var/tmp/before");
}

TEST_F(LoadAgentConfigTest, AMissingFileIsOnlyNoted) {
    const std::string path = folder.path() + "/missing.conf";
    LoadAgentConfig(config, path);
    EXPECT_EQ(config.GetTempDir(), "/var/tmp/before");
    EXPECT_NE(capture.bodies().find("zfsmtlage| Config file not exists on path [" + path + "].\n"),
              std::string::npos)
        << capture.bodies();
}

}  // namespace
}  // namespace zfsmtl
}  // namespace zfssupport
