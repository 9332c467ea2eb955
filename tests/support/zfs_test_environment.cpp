#include "tests/support/zfs_test_environment.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/zfs/tool_runner.h"

namespace test_support {
namespace {

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

zfsstandin::ToolResult RunFixture(const std::vector<std::string>& args) {
    std::vector<std::string> all = {ZfsTestEnvironment::FixtureScript()};
    all.insert(all.end(), args.begin(), args.end());
    return zfsstandin::RunTool("/bin/bash", all);
}

}  // namespace

const ZfsTestEnvironment& ZfsTestEnvironment::Get() {
    static const ZfsTestEnvironment environment;
    return environment;
}

ZfsTestEnvironment::ZfsTestEnvironment() {
    // The shared lock comes before the check, so that no cleanup step stops the daemon between
    // the check and the first pool.
    const zfsstandin::ToolResult state = RunFixture({"state-folder"});
    if (state.Succeeded()) {
        stateFolder_ = Trimmed(state.out);
        const std::string lockPath = stateFolder_ + "/users.lock";
        usersLock_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (usersLock_ >= 0) {
            while (::flock(usersLock_, LOCK_SH) != 0 && errno == EINTR) {
            }
        }
    }
    const zfsstandin::ToolResult check = RunFixture({"check"});
    if (check.status.code == 77) {
        reason_ = Trimmed(check.out);
        return;
    }
    if (!check.Succeeded()) {
        fault_ = true;
        reason_ = "zfs-fixture check failed: " + check.ErrorText();
        return;
    }
    if (usersLock_ < 0) {
        fault_ = true;
        reason_ = "zfs-fixture's state folder cannot be used: " + state.ErrorText();
        return;
    }
    available_ = true;
}

int ZfsTestEnvironment::LockTestTurn() const {
    const std::string path = stateFolder_ + "/tests.lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    }
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int e = errno;
            ::close(fd);
            throw std::runtime_error("cannot lock " + path + ": " + std::strerror(e));
        }
    }
    return fd;
}

std::string ZfsTestEnvironment::FixtureScript() {
    return KAVOR_ZFS_FIXTURE_SCRIPT;
}

std::string ZfsTestEnvironment::FrontCommandFolder() {
    return KAVOR_ZFS_FRONT_FOLDER;
}

std::string ZfsTestEnvironment::StandInLibrary() {
    return KAVOR_ZFS_STANDIN_LIBRARY;
}

std::string ZfsTestEnvironment::StandInLibraryFolder() {
    const std::string library = StandInLibrary();
    return library.substr(0, library.rfind('/'));
}

std::string ZfsTestEnvironment::PathWithFrontCommand() {
    const char* path = std::getenv("PATH");
    return FrontCommandFolder() + ":" +
           (path != nullptr && *path != '\0' ? path : "/usr/sbin:/usr/bin:/sbin:/bin");
}

}  // namespace test_support
