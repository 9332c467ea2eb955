#include "tests/support/stdout_capture.h"

#include <dirent.h>
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

std::set<int> open_descriptors() {
    std::set<int> fds;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        return fds;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') {
            fds.insert(std::atoi(entry->d_name));
        }
    }
    fds.erase(::dirfd(dir));
    ::closedir(dir);
    return fds;
}

TEST(StdoutCapture, TakesWhatIsPrintedAndLeavesNoDescriptorToChildren) {
    const std::set<int> before = open_descriptors();
    test_support::stdout_capture_t capture;
    for (const int fd : open_descriptors()) {
        if (before.count(fd) == 0) {
            SCOPED_TRACE(fd);
            EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "a child process would inherit it";
        }
    }
    std::printf("printed\n");
    EXPECT_EQ(capture.text(), "printed\n");
}

}  // namespace
