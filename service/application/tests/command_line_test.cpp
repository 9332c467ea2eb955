// kavortpx's command line in process: what the option library refuses, the missing command, the
// order of precedence of the commands, help and version. None of these opens a log; the
// configuration points the log folder into the test's folder, which must stay empty.
#include <dirent.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/text/build_identity.h"
#include "service/application/service_application.h"
#include "tests/support/file_text.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_folder.h"

namespace {

struct dispatch_result_t {
    int code = -1;
    std::string out;
    std::string err;
};

class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings_ = "BaseLogPath = " + logs() + "\nFipsMode = no\n";
        test_support::write_file(config_path(), settings_);
        ::mkdir(logs().c_str(), 0755);
    }

    std::string config_path() const { return folder_.path() + "/KavorTpxConfig"; }
    std::string logs() const { return folder_.path() + "/logs"; }

    service_application_options_t options() const {
        service_application_options_t options;
        options.configuration_path = config_path();
        return options;
    }

    dispatch_result_t dispatch(const std::vector<std::string>& arguments) {
        std::vector<const char*> argv{"kavortpx-under-test"};
        for (const std::string& argument : arguments) {
            argv.push_back(argument.c_str());
        }
        dispatch_result_t result;
        test_support::stdout_capture_t out(1);
        test_support::stdout_capture_t err(2);
        CServiceApplication application("kavortpx-under-test", options());
        result.code = application.Dispatch(static_cast<int>(argv.size()), argv.data());
        result.out = out.text();
        result.err = err.text();
        return result;
    }

    CommandKind command_of(const std::vector<std::string>& arguments) {
        std::vector<const char*> argv{"kavortpx-under-test"};
        for (const std::string& argument : arguments) {
            argv.push_back(argument.c_str());
        }
        CServiceApplication application("kavortpx-under-test", options());
        return application.ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    }

    bool logs_empty() const {
        DIR* dir = ::opendir(logs().c_str());
        int entries = 0;
        while (const dirent* entry = ::readdir(dir)) {
            entries += std::string(entry->d_name) != "." && std::string(entry->d_name) != "..";
        }
        ::closedir(dir);
        return entries == 0;
    }

    test_support::temp_folder_t folder_{"kavor command line"};
    std::string settings_;
};

const char kTry[] = "Try kavortpx-under-test --help for more information\n";
const std::string kPort = "a whole number from 1 to 65535";
const std::string kSize = "a whole number from 0 to 18446744073709551615";
const std::string kCount = "a whole number from 0 to 1000";

TEST_F(CommandLineTest, RefusedCommandLinesSayWhyAndWhereHelpIs) {
    const struct {
        std::vector<std::string> arguments;
        std::string first_line;
    } cases[] = {
        {{}, "No options provided."},
        {{"--dataset", "x"}, "No options provided."},
        {{"--purgedb", "--limit", "2"}, "No options provided."},
        // A number option reads its whole text within the setting's range: no wrap of a negative,
        // no port 0, no trailing letters.
        {{"--install", "70000"},
         "the argument ('70000') for option '--install' is invalid: it takes " + kPort},
        {{"--install", "-1"}, "the argument ('-1') for option '--install' is invalid: it takes " + kPort},
        {{"-i", "0"}, "the argument ('0') for option '--install' is invalid: it takes " + kPort},
        {{"--set-port", "-1"}, "the argument ('-1') for option '--set-port' is invalid: it takes " + kPort},
        {{"--set-port", "0"}, "the argument ('0') for option '--set-port' is invalid: it takes " + kPort},
        {{"--set-port=70000"},
         "the argument ('70000') for option '--set-port' is invalid: it takes " + kPort},
        {{"--set-port", "six"}, "the argument ('six') for option '--set-port' is invalid: it takes " + kPort},
        {{"--set-max-log-size", "-1"},
         "the argument ('-1') for option '--set-max-log-size' is invalid: it takes " + kSize},
        {{"--set-max-log-size", "20MB"},
         "the argument ('20MB') for option '--set-max-log-size' is invalid: it takes " + kSize},
        {{"--set-max-log-count", "-1"},
         "the argument ('-1') for option '--set-max-log-count' is invalid: it takes " + kCount},
        {{"--set-max-log-count", "1001"},
         "the argument ('1001') for option '--set-max-log-count' is invalid: it takes " + kCount},
        {{"--set-max-log-count", "ten"},
         "the argument ('ten') for option '--set-max-log-count' is invalid: it takes " + kCount},
        {{"--limit", "many"}, "the argument ('many') for option '--limit' is invalid"},
        {{"--order-desc"}, "the required argument for option '--order-desc' is missing"},
        {{"--install"}, "the required argument for option '--install' is missing"},
        {{"--bogus"}, "unrecognised option '--bogus'"},
        {{"--get-s"},
         "option '--get-s' is ambiguous and matches '--get-session', '--get-share', and '--get-snapshot'"},
        {{"get-port"}, "too many positional options have been specified on the command line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first_line);
        const dispatch_result_t result = dispatch(c.arguments);
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.err, c.first_line + "\n" + kTry);
        EXPECT_EQ(result.out, "");
        // Nothing was written.
        EXPECT_EQ(test_support::read_file(config_path()), settings_);
    }
    EXPECT_TRUE(logs_empty());
}

TEST_F(CommandLineTest, FirstCommandOfTheFixedOrderWinsWhateverTheirOrderOnTheLine) {
    const struct {
        std::vector<std::string> arguments;
        CommandKind command;
    } cases[] = {
        {{"--get-port", "--help"}, CommandKind::kHelp},
        {{"--stop-service", "-v"}, CommandKind::kVersion},
        {{"--set-port", "1", "--restart", "--purgedb"}, CommandKind::kRestart},
        {{"--install-certificate", "c.pem", "--get-fingerprint"}, CommandKind::kGetFingerprint},
        {{"--get-cached-endpoint", "--get-cert"}, CommandKind::kGetCert},
        {{"--service-process", "3:4", "--get-endpoint"}, CommandKind::kGetEndpoint},
        {{"--service-process", "3:4"}, CommandKind::kServiceProcess},
        {{"-i", "6960", "--uninstall"}, CommandKind::kInstall},
        {{"--get-sn", "--dataset", "d"}, CommandKind::kGetSnapshot},
        {{"--set-max-log-count=4"}, CommandKind::kSetMaxLogCount},
        {{"--session-id", "5"}, CommandKind::kNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        EXPECT_EQ(command_of(c.arguments), c.command);
    }
}

TEST_F(CommandLineTest, HelpPrintsTitleUsageAndTheVisibleOptionsOnly) {
    const dispatch_result_t result = dispatch({"--get-port", "--help"});
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.err, "");
    const std::string head = "KavorTpx Service " + util::get_product_version() +
                             "\n\nUsage: kavortpx-under-test options\n"
                             "  -h [ --help ]                         Display this message.\n"
                             "  -v [ --version ]                      Display engine version.\n";
    EXPECT_EQ(result.out.substr(0, head.size()), head);
    // Descriptions begin at column 40 and wrap at 80; a line break inside one stays one.
    EXPECT_NE(
        result.out.find("  -i [ --install ] arg                  Install service to autostart in system.\n"
                        "                                        (--install ServicePort)\n"),
        std::string::npos);
    const std::string tail = "  --get-cached-endpoint                 Get cached HQS endpoints list\n\n";
    ASSERT_GE(result.out.size(), tail.size());
    EXPECT_EQ(result.out.substr(result.out.size() - tail.size()), tail);
    EXPECT_EQ(result.out.find("service-process"), std::string::npos);
    EXPECT_EQ(result.out.find("purgedb"), std::string::npos);
    EXPECT_TRUE(logs_empty());
}

TEST_F(CommandLineTest, VersionPrintsTheProductVersion) {
    const dispatch_result_t result = dispatch({"--version"});
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.out, util::get_product_version() + "\n");
    EXPECT_TRUE(logs_empty());
}

}  // namespace
