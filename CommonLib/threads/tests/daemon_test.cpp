#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/text/log_name_packing.h"
#include "CommonLib/threads/execute_command.h"
#include "tests/support/file_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace {

using test_support::read_file;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// PID 1 here is no init: the test process adopts the orphans of its descendants itself, as
// init would, so the daemon's parent is known and every process can be collected.
class Daemon : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
    void TearDown() override { prctl(PR_SET_CHILD_SUBREAPER, 0); }
    // Runs the probe's `command`, then checks the daemon's report, pid file and log.
    void run_daemon(const std::string& command);

    test_support::temp_folder_t folder_{"kavor daemon"};
};

// With a log set up before, the inherited log file must go before the descriptors are closed:
// replaced afterwards, it would unlock and close the new log file's reused descriptor number.
TEST_F(Daemon, DetachesWithStandardStreamsOnDevNullAndItsPidFile) {
    for (const char* command : {"daemonize", "daemonize-logging"}) {
        SCOPED_TRACE(command);
        run_daemon(command);
    }
}

void Daemon::run_daemon(const std::string& command) {
    const std::string folder = folder_.path() + "/" + command;
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string pid_file = folder + "/kavortpxsupervisor.pid";
    const std::string report = folder + "/report";
    const std::string log = folder + "/KavorTpxSupervisor.log";
    {
        test_support::log_capture_t quiet;
        posix::execute_command_async(
            KAVOR_PROCESS_PROBE,
            {command, pid_file, report, "-lflush,cleanup,nofollow," + util::pack_log_name(log)});
    }
    // The probe, its session leader and the daemon all end with 0.
    int ended = 0;
    for (;;) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, 0);
        if (pid < 0 && errno == EINTR) {
            continue;
        }
        if (pid < 0) {
            break;
        }
        ++ended;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    EXPECT_EQ(ended, 3);

    std::set<std::string> descriptors;
    std::vector<std::string> facts;
    for (const std::string& line : lines_of(read_file(report))) {
        if (line.compare(0, 3, "fd ") == 0) {
            descriptors.insert(line.substr(line.find('>') + 1) + (line.compare(3, 2, "0>") == 0   ? " (0)"
                                                                  : line.compare(3, 2, "1>") == 0 ? " (1)"
                                                                  : line.compare(3, 2, "2>") == 0 ? " (2)"
                                                                                                  : ""));
        } else if (line.compare(0, 4, "pid ") != 0) {
            facts.push_back(line);
        }
    }
    EXPECT_EQ(descriptors,
              (std::set<std::string>{"/dev/null (0)", "/dev/null (1)", "/dev/null (2)", log, pid_file}));
    EXPECT_EQ(facts, (std::vector<std::string>{"ppid " + std::to_string(getpid()), "session leader no",
                                               "cwd /", "pidfile holds pid mode 644"}));

    // Released at the daemon's exit; the log was set up again after the descriptors were reset.
    EXPECT_EQ(read_file(pid_file), "");
    const std::string text = test_support::line_bodies(read_file(log));
    EXPECT_NE(text.find("         | LOG: " + log + "\n         | " + std::string(84, '=') +
                        "\n         | {\n         |   Kavor Probe Daemon\n"),
              std::string::npos)
        << text;
    if (command == "daemonize-logging") {
        // Written once: by the process that logged it, not again by the daemon.
        const size_t first = text.find("| before daemonizing\n");
        EXPECT_NE(first, std::string::npos) << text;
        EXPECT_EQ(text.find("| before daemonizing\n", first + 1), std::string::npos) << text;
    }
}

}  // namespace
