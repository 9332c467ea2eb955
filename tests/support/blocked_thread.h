// Test helper: wait until another thread sleeps inside poll or on a futex (a condition or
// mutex wait), so that a test can act on a blocked call (interrupt it, signal it, cancel it)
// rather than race with its start. The kernel shows
// the system call a sleeping thread is in under /proc/self/task/<tid>/syscall.
#pragma once

#include <chrono>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace test_support {

inline pid_t current_tid() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// True once thread `tid` of this process sleeps in one of the system calls `numbers`; false
// after 10 s.
inline bool wait_until_in_syscall(pid_t tid, std::initializer_list<long> numbers) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(path);
        long number = -1;
        if (in >> number) {
            for (const long wanted : numbers) {
                if (number == wanted) {
                    return true;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// True once thread `tid` sleeps in poll or ppoll; false after 10 s.
inline bool wait_until_in_poll(pid_t tid) {
    return wait_until_in_syscall(tid, {SYS_poll, SYS_ppoll});
}

// True once thread `tid` sleeps on a futex (a condition variable or a contended mutex);
// false after 10 s.
inline bool wait_until_in_futex(pid_t tid) {
    return wait_until_in_syscall(tid, {SYS_futex});
}

}  // namespace test_support
