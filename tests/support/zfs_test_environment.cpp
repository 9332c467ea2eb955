#include "tests/support/zfs_test_environment.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "platform/zfs/tool_runner.h"
#include "tests/support/test_watchdog.h"

namespace test_support {
namespace {

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// Who holds the machine's ZFS test turn: the processes that /proc/locks shows holding the lock on
// `fd`'s file (waiters are the lines with "->"), as "pid <pid>: <command line>".
std::string turn_holders(int fd) {
    struct stat file {};
    if (::fstat(fd, &file) != 0) {
        return "unknown";
    }
    const std::string inode = ":" + std::to_string(file.st_ino);
    std::ifstream locks("/proc/locks");
    std::string line, holders;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, device;
        fields >> number >> kind >> mode >> access >> pid >> device;
        if (kind != "FLOCK" || device.size() <= inode.size() ||
            device.compare(device.size() - inode.size(), inode.size(), inode) != 0) {
            continue;
        }
        std::ifstream cmdline("/proc/" + pid + "/cmdline", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        for (char& c : text) {
            if (c == '\0' || c == '\n') {
                c = ' ';
            }
        }
        holders += (holders.empty() ? "pid " : "; pid ") + pid + ": " + trimmed(text.substr(0, 300));
    }
    return holders.empty() ? "unknown" : holders;
}

zfsstandin::tool_result_t run_fixture(const std::vector<std::string>& args) {
    std::vector<std::string> all = {zfs_test_environment_t::fixture_script()};
    all.insert(all.end(), args.begin(), args.end());
    return zfsstandin::run_tool("/bin/bash", all);
}

}  // namespace

const zfs_test_environment_t& zfs_test_environment_t::get() {
    static const zfs_test_environment_t environment;
    return environment;
}

zfs_test_environment_t::zfs_test_environment_t() {
    // The shared lock comes before the check, so that no cleanup step stops the daemon between
    // the check and the first pool.
    const zfsstandin::tool_result_t state = run_fixture({"state-folder"});
    if (state.succeeded()) {
        state_folder_ = trimmed(state.out);
        const std::string lock_path = state_folder_ + "/users.lock";
        users_lock_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (users_lock_ >= 0) {
            while (::flock(users_lock_, LOCK_SH) != 0 && errno == EINTR) {
            }
        }
    }
    // The check waits up to the fixture's wedge bound for a daemon that is slow under load, and
    // replaces one that stays silent longer: a wait on the machine's daemon, not a hang of the
    // test's own. What it says (a slow or replaced daemon, the pools it imported again or could
    // not) goes to the test's output.
    test_watchdog_pause();
    const zfsstandin::tool_result_t check = run_fixture({"check"});
    test_watchdog_resume();
    if (!check.err.empty()) {
        std::fprintf(stderr, "%s", check.err.c_str());
    }
    if (check.status.code == 77) {
        reason_ = trimmed(check.out);
        return;
    }
    if (!check.succeeded()) {
        fault_ = true;
        reason_ = "zfs-fixture check failed: " + check.error_text();
        return;
    }
    if (users_lock_ < 0) {
        fault_ = true;
        reason_ = "zfs-fixture's state folder cannot be used: " + state.error_text();
        return;
    }
    available_ = true;
}

int zfs_test_environment_t::lock_test_turn() const {
    const std::string path = state_folder_ + "/tests.lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    }
    // Other runs' turns last as long as their tests: the wait is said, so that a test that runs
    // out of time tells where it waited, and the watchdog counts the test's time from its turn.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        std::fprintf(stderr, "zfs test turn: waiting for the ZFS test that holds the turn (%s)\n",
                     turn_holders(fd).c_str());
        test_watchdog_pause();
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                const int e = errno;
                test_watchdog_resume();
                ::close(fd);
                throw std::runtime_error("cannot lock " + path + ": " + std::strerror(e));
            }
        }
        test_watchdog_resume();
    }
    return fd;
}

std::string zfs_test_environment_t::fixture_script() {
    return KAVOR_ZFS_FIXTURE_SCRIPT;
}

std::string zfs_test_environment_t::front_command_folder() {
    return KAVOR_ZFS_FRONT_FOLDER;
}

std::string zfs_test_environment_t::stand_in_library() {
    return KAVOR_ZFS_STANDIN_LIBRARY;
}

std::string zfs_test_environment_t::stand_in_library_folder() {
    const std::string library = stand_in_library();
    return library.substr(0, library.rfind('/'));
}

std::string zfs_test_environment_t::path_with_front_command() {
    const char* path = std::getenv("PATH");
    return front_command_folder() + ":" +
           (path != nullptr && *path != '\0' ? path : "/usr/sbin:/usr/bin:/sbin:/bin");
}

}  // namespace test_support
