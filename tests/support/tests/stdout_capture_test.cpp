/*
 * Compares the open descriptors before and after a capture starts, requires close-on-exec on the
 * new ones, then checks that printf output arrives in the captured text.
 */
#include "tests/support/stdout_capture.h"

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/open_descriptors.h"

namespace {

TEST(StdoutCapture, TakesWhatIsPrintedAndLeavesNoDescriptorToChildren) {
    // Taken before the capture exists, so that descriptors the test program already had are not
    // judged.
    const std::set<int> before = test_support::open_descriptors();
    test_support::stdout_capture_t capture;
    for (const int fd : test_support::open_descriptors()) {
        if (before.count(fd) == 0) {
            SCOPED_TRACE(fd);
            EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "a child process would inherit it";
        }
    }
    std::printf("printed\n");
    EXPECT_EQ(capture.text(), "printed\n");
}

}  // namespace
