/*
 * Sets up the process log from a comma-separated specification or from separate flags, then checks
 * which file was chosen and which lines open it. In a specification the paths are packed first
 * with pack_log_name, while the flag form takes a plain path. These calls change the process-wide
 * receiver and debug flag, so the fixture restores both after a test. Log files go into a
 * temporary folder that belongs to the fixture.
 */
#include <sys/file.h>
#include <unistd.h>

#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <list>
#include <string>

#include <gtest/gtest.h>

#include "CommonLib/logging/log.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/log_setup.h"
#include "CommonLib/text/log_name_packing.h"
#include "tests/support/file_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using test_support::read_file;

// Puts the process log's receiver (and the debug flag) back as they were when the test ends.
class LogSetup : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so the quiet capture is gone by the time
    // restore_ brings back the original receiver.
    void TearDown() override {
        // The agents' form is the one that can switch the debug flag off again.
        test_support::log_capture_t quiet;
        logging::init_log_with_flags("", false, false, false, false);
    }

    // Members are destroyed in reverse order, so being declared first keeps the folder in place
    // until restore_ has replaced the receiver that may still write to a file in it.
    test_support::temp_folder_t folder_{"kavor log-setup"};
    test_support::log_capture_t restore_;  // its receiver comes back last
    const std::string pid_ = std::to_string(getpid());
};

// Tokens starting with "-" or "+" and the known words are not paths. Known words match only in
// exact lower case without blanks, so "Debug" and " cleanup" count as paths. Empty tokens are
// skipped: "a,,b" gives two paths.
TEST_F(LogSetup, SpecificationTokens) {
    const std::string packed = util::pack_log_name("/var/log/KavorBackup/KavorTpxSvc.log");
    const struct {
        std::string spec;
        std::list<std::string> paths;
        bool cleanup;
        bool nofollow;
    } cases[] = {
        {"-lflush,cleanup,nofollow," + packed, {"/var/log/KavorBackup/KavorTpxSvc.log"}, true, true},
        {"+x,-y,flush,cout,cerr", {}, false, false},
        {"Debug,CLEANUP,Nofollow", {"Debug", "CLEANUP", "Nofollow"}, false, false},
        {"a,,b", {"a", "b"}, false, false},
        {" cleanup", {" cleanup"}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec);
        // Fresh for each case, so the results of one specification cannot leak into the next
        // comparison.
        std::list<std::string> paths;
        std::list<std::string> messages;
        bool cleanup = false;
        bool nofollow = false;
        // The result tells whether at least one path was found, not whether all tokens were
        // understood.
        EXPECT_EQ(logging::parse_log_spec(c.spec, paths, messages, cleanup, nofollow), !c.paths.empty());
        EXPECT_EQ(paths, c.paths);
        EXPECT_EQ(cleanup, c.cleanup);
        EXPECT_EQ(nofollow, c.nofollow);
        EXPECT_EQ(messages, std::list<std::string>{"LOG: Parsing log parameters ..."});
        EXPECT_FALSE(logging::is_debug_log_enabled());
    }
}

// The debug word takes effect even when no path is given, and the failure is reported through the
// receiver already in place.
TEST_F(LogSetup, DebugWithoutPathLeavesLogsDisabled) {
    test_support::log_capture_t capture;
    logging::init_log(",,debug,,", false);
    EXPECT_TRUE(logging::is_debug_log_enabled());
    EXPECT_EQ(capture.bodies(),
              "         | LOG: Parsing log parameters ...\n"
              "         | LOG: <error, logs disabled>\n");
}

TEST_F(LogSetup, SpecificationOpensTheFileAndSaysSo) {
    const std::string path = folder_.path() + "/KavorTpxSvc.log";
    // The second argument turns on the hiding of sensitive data, as the check below shows.
    logging::init_log("-lflush,cleanup,nofollow," + util::pack_log_name(path), true);
    EXPECT_EQ(logging::get_log_path(), path);
    EXPECT_TRUE(logging::log_t::instance()->hides_sensitive_data());
    EXPECT_TRUE(logging::log_t::instance()->is_rotation_enabled());
    // The switch sits in the process log, which outlives this fixture, so it is turned off by
    // hand.
    logging::log_t::instance()->set_hide_sensitive_data(false);
    // The parsing message was produced before the file was open, yet it comes first in it.
    EXPECT_EQ(test_support::line_bodies(read_file(path)),
              "         | LOG: Parsing log parameters ...\n"
              "         | LOG: Initializing log file for process with PID " +
                  pid_ + "\n         | LOG: " + path + "\n");
}

TEST_F(LogSetup, HeldFileGivesTheNextName) {
    const std::string path = folder_.path() + "/KavorTpxSvc.log";
    const int other = open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    ASSERT_GE(other, 0);
    // flock locks belong to the open file description, so a second open in the same process
    // conflicts just as another process would.
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);  // another open file holds it
    logging::init_log("cleanup," + util::pack_log_name(path), false);
    // The number goes before the extension: "KavorTpxSvc.log" becomes "KavorTpxSvc_1.log".
    const std::string opened = folder_.path() + "/KavorTpxSvc_1.log";
    EXPECT_EQ(logging::get_log_path(), opened);
    const std::string text = read_file(opened);
    EXPECT_NE(text.find("LOG: " + opened + "\n"), std::string::npos) << text;
    // Closing drops the lock, so it has to wait until the log has picked its name.
    close(other);
}

TEST_F(LogSetup, FirstUsablePathOfTheList) {
    const std::string path = folder_.path() + "/b.log";
    const std::string blocked = folder_.path() + "/file/a.log";  // "file" is no directory
    // The temporary stream closes at the end of the statement and leaves an empty regular file,
    // under which no path can be opened. The list then moves on to "b.log".
    std::ofstream(folder_.path() + "/file") << "";
    logging::init_log("cleanup," + util::pack_log_name(blocked) + "," + util::pack_log_name(path), false);
    EXPECT_EQ(logging::get_log_path(), path);
}

TEST_F(LogSetup, BrokenPathTokenIsReportedOnStandardOutput) {
    test_support::log_capture_t capture;
    test_support::stdout_capture_t out;
    // "broken_" is taken as a path but cannot be unpacked. The error goes to standard output, and
    // the log receives nothing, not even the parsing line.
    logging::init_log("cleanup,broken_", false);
    EXPECT_EQ(out.text(),
              "Unable to create log,Failed to unpack log name string: Unexpected end of sequence\n");
    EXPECT_EQ(capture.bodies(), "");
}

TEST_F(LogSetup, AgentFormOpensWithoutReportingThePath) {
    const std::string path = folder_.path() + "/KavorZfsAgent.log";
    logging::init_log_with_flags(path, true, false, true, false);
    EXPECT_TRUE(logging::is_debug_log_enabled());
    EXPECT_EQ(logging::get_log_path(), path);
    // No specification is parsed here, so both the parsing line and the line with the path are
    // missing.
    EXPECT_EQ(test_support::line_bodies(read_file(path)),
              "         | LOG: Initializing log file for process with PID " + pid_ + "\n");
}

TEST_F(LogSetup, RecreatedFileStartsAfresh) {
    const std::string path = folder_.path() + "/KavorTpxCli.log";
    logging::init_log_with_flags(path, false, false, false, false);
    logging::general_section().message("before");
    // Same path, new content: "before" is gone, and the notice of the recreation opens the new
    // file.
    logging::recreate_log_file();
    logging::general_section().message("after");
    // Brings pending text to the file before it is read back.
    logging::log_t::instance()->write_out();
    EXPECT_EQ(logging::get_log_path(), path);
    EXPECT_EQ(test_support::line_bodies(read_file(path)),
              "         | LOG: Recreating log file ...\n"
              "         | after\n");
}

}  // namespace
