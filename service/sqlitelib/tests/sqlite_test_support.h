// Helpers of the database tests: a database path in a temporary folder of its own, the sqlite3
// command-line tool run on it as a real child process (argument vector, no shell), and a wait
// for locks of the test's choosing.
//
//   test_support::sqlite_folder_t db("kavor db");
//   EXPECT_EQ(test_support::sqlite3_tool(db.path(), "SELECT count(*) FROM Shares;"), "1\n");
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "service/sqlitelib/sqlite_data_base.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace test_support {

// The process's wait for another connection's lock (sqlitelib::SetBusyTimeoutMs) for the
// object's life, the earlier one restored after it.
class busy_timeout_t {
public:
    explicit busy_timeout_t(int32_t ms) : saved_(sqlitelib::GetBusyTimeoutMs()) {
        sqlitelib::SetBusyTimeoutMs(ms);
    }
    ~busy_timeout_t() { sqlitelib::SetBusyTimeoutMs(saved_); }
    busy_timeout_t(const busy_timeout_t&) = delete;
    busy_timeout_t& operator=(const busy_timeout_t&) = delete;

private:
    const int32_t saved_;
};

class sqlite_folder_t {
public:
    explicit sqlite_folder_t(const std::string& prefix = "kavor db") : folder_(prefix) {}
    const std::string& folder() const { return folder_.path(); }
    // "<folder>/tpx.db"; not created.
    std::string path() const { return folder_.path() + "/tpx.db"; }

private:
    temp_folder_t folder_;
};

// What `sqlite3 -batch <path> <sql>` writes to standard output; std::runtime_error with its
// standard error when it does not exit 0.
inline std::string sqlite3_tool(const std::string& path, const std::string& sql) {
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::vector<std::string> args = {"sqlite3", "-batch", path, sql};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    auto drain = [](int fd) {
        std::string text;
        char buffer[4096];
        ssize_t got;
        while ((got = read(fd, buffer, sizeof(buffer))) > 0) {
            text.append(buffer, static_cast<size_t>(got));
        }
        close(fd);
        return text;
    };
    // The outputs are small; standard error is read after standard output.
    const std::string output = drain(out[0]);
    const std::string errors = drain(err[0]);
    if (spawned != 0) {
        throw std::runtime_error("sqlite3 could not be started");
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("sqlite3 failed: " + errors);
    }
    return output;
}

// The permission bits of `path` (links not followed), or -1 when it does not exist.
inline int mode_of(const std::string& path) {
    struct stat info = {};
    return lstat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

}  // namespace test_support
