#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "CommonLib/logging/log.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/log_setup.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace {

std::string file_text(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(InitLogWithFlags, InstallsTheFileWithItsFlagsAndRecordsHow) {
    const test_support::temp_folder_t folder("kavor log setup");
    const std::string path = folder.path() + "/logs/agent.log";
    logging::init_log_with_flags(path, true, true, true, false);
    logging::general_section().message("after the set-up");

    const boost::shared_ptr<logging::log_t> log = logging::log_t::instance();
    EXPECT_EQ(log->get_log_path(), path);
    EXPECT_TRUE(logging::is_debug_log_enabled());
    EXPECT_TRUE(log->hides_sensitive_data());
    EXPECT_TRUE(log->is_rotation_enabled());
    EXPECT_EQ(test_support::line_bodies(file_text(path)),
              "         | LOG: Initializing log file for process with PID " + std::to_string(::getpid()) +
                  "\n         | after the set-up\n");

    // A later set-up replaces the flags, the debug flag too.
    logging::init_log_with_flags(path, false, false, false, false);
    EXPECT_FALSE(logging::is_debug_log_enabled());
    EXPECT_FALSE(log->hides_sensitive_data());
    EXPECT_FALSE(log->is_rotation_enabled());
}

}  // namespace
