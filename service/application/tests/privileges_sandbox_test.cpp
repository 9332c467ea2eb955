// The service process's switch to ServiceUserName, each case in a child process of its own (a
// switch cannot be undone), inside the sandbox where the test adds the user.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "CommonLib/threads/user_info.h"
#include "service/application/privileges.h"
#include "service/config/service_config.h"
#include "tests/support/file_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using test_support::write_file;

// How one child ended, as the parent sees it. `code` stays -1 unless the child exited by itself,
// so a death by signal cannot pass for exit code 0.
struct drop_result_t {
    std::string report;  // what the child wrote: its log, "thrown: <text>", "uid <r> <e> gid <r> <e>"
    int code = -1;
};

class PrivilegesSandboxTest : public ::testing::Test {
protected:
    // DropPrivileges in a child with `user` as ServiceUserName; the database file exists.
    drop_result_t drop_in_child(const std::string& user) {
        // The test's own process creates the file, so it starts out owned by that user, and
        // DatabasePath points the switch at this file instead of the default one.
        const std::string database = folder_.path() + "/tpx.db";
        write_file(database, "");
        write_file(folder_.path() + "/KavorTpxConfig",
                   "ServiceUserName = " + user + "\nDatabasePath = " + database + "\n");
        // The switched child may no longer reach the test's folder: it reports through a pipe.
        int report_pipe[2];
        EXPECT_EQ(::pipe(report_pipe), 0);
        // fork copies unwritten stdio buffers; flushing first keeps the child from printing the
        // parent's pending output a second time.
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(report_pipe[0]);
            std::string report;
            {
                // what_of turns an exception into text, so the child goes on to report its ids
                // whether or not the switch failed. The log is read while the capture still
                // exists.
                CServiceConfig config;
                config.Load(folder_.path() + "/KavorTpxConfig");
                test_support::log_capture_t capture;
                const std::string thrown = test_support::what_of([&] { DropPrivileges(config); });
                report = capture.bodies() + "thrown: " + thrown + "\n";
            }
            // Real and effective ids are both reported, since a process that changed only its
            // effective ids could change them back.
            report += "uid " + std::to_string(::getuid()) + " " + std::to_string(::geteuid()) + " gid " +
                      std::to_string(::getgid()) + " " + std::to_string(::getegid()) + "\n";
            // The child leaves through _exit, so it runs no further tests and no destructors of
            // its copy of the fixture.
            const bool written =
                ::write(report_pipe[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
            ::_exit(written ? 0 : 1);
        }
        ::close(report_pipe[1]);
        drop_result_t result;
        char buffer[4096];
        // Reads until end of file, which comes only because the parent closed its own write end
        // first. Waiting for the child before reading could hang on a report larger than the pipe
        // holds.
        for (ssize_t got; (got = ::read(report_pipe[0], buffer, sizeof buffer)) > 0;) {
            result.report.append(buffer, static_cast<size_t>(got));
        }
        ::close(report_pipe[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    struct stat database_status() const {
        struct stat status {};
        ::stat((folder_.path() + "/tpx.db").c_str(), &status);
        return status;
    }

    // GoogleTest builds a new fixture for each test, so no case sees a database whose owner an
    // earlier one changed.
    test_support::temp_folder_t folder_{"kavor privileges"};
};

TEST_F(PrivilegesSandboxTest, TheDatabaseAndTheProcessGoToTheServiceUser) {
    if (!test_support::in_sandbox()) {
        return;
    }
    // useradd picks the ids itself, so the expected ones are looked up afterwards; without the
    // user that lookup has nothing to find, hence ASSERT.
    ASSERT_EQ(std::system("useradd --system --user-group kavorsvc"), 0);
    const posix::CUserInfo user("kavorsvc");
    const drop_result_t result = drop_in_child("kavorsvc");
    EXPECT_EQ(result.code, 0);
    const std::string uid = std::to_string(user.GetUid());
    const std::string gid = std::to_string(user.GetGid());
    // Compares the whole report, so a captured log line would fail the test as well.
    EXPECT_EQ(result.report,
              "thrown: <nothing thrown>\nuid " + uid + " " + uid + " gid " + gid + " " + gid + "\n");
    EXPECT_EQ(database_status().st_uid, user.GetUid());
    EXPECT_EQ(database_status().st_gid, user.GetGid());
}

TEST_F(PrivilegesSandboxTest, AnUnknownUserFailsTheSwitchAfterTheOwnerChangeIsLogged) {
    if (!test_support::in_sandbox()) {
        return;
    }
    const drop_result_t result = drop_in_child("nosuchuser");
    // The exit code tells only that the report was written; the failed switch shows in its text.
    EXPECT_EQ(result.code, 0);
    EXPECT_NE(result.report.find("ERR |Encountered an error while downgrading MTL deployment server "
                                 "privilege to user 'nosuchuser'\n"),
              std::string::npos)
        << result.report;
    // The uid line directly after the thrown text shows that the process was still root once the
    // switch had failed.
    EXPECT_NE(result.report.find(
                  "Can't downgrade MTL deployment server privilege to user 'nosuchuser'\nuid 0 0 gid 0 0\n"),
              std::string::npos)
        << result.report;
    EXPECT_EQ(database_status().st_uid, 0u);
}

TEST_F(PrivilegesSandboxTest, AnEmptyNameChangesNothing) {
    if (!test_support::in_sandbox()) {
        return;
    }
    const drop_result_t result = drop_in_child("");
    EXPECT_EQ(result.report, "thrown: <nothing thrown>\nuid 0 0 gid 0 0\n");
    EXPECT_EQ(database_status().st_uid, 0u);
}

}  // namespace
