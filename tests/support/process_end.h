// Waits for another process to end, on an event rather than by polling: a pidfd becomes
// readable when its process has terminated (also when it is a zombie nobody has reaped yet).
//
//   EXPECT_TRUE(test_support::wait_process_end(grandchild_pid, 5000));
//
// A pid that names no process counts as ended. Any thread.
#pragma once

#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace test_support {

// True when the process `pid` has ended or ends within `timeout_ms`.
inline bool wait_process_end(pid_t pid, int timeout_ms) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        return errno == ESRCH;
    }
    pollfd entry{fd, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    ::close(fd);
    return ready > 0;
}

}  // namespace test_support
