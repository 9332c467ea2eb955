// Waiting for a file, such as a program's log, to hold a text: woken by inotify whenever a file
// of its folder is created, written or renamed there, never by sleeping.
//
//   ASSERT_TRUE(test_support::wait_for_file_text(folder + "/KavorTpxSvc.log", "Starting task scheduler"));
//
// The deadline only bounds a test whose program never writes the text; it is no speed target.
#pragma once

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/file_text.h"

namespace test_support {

inline bool wait_for_file_text_from(const std::string& path, size_t offset, const std::string& text,
                                    int timeout_ms = 60000);

// True as soon as the file at `path` contains `text` (also when it did already); false when it
// does not within `timeout_ms`, or when its folder cannot be watched.
inline bool wait_for_file_text(const std::string& path, const std::string& text, int timeout_ms = 60000) {
    return wait_for_file_text_from(path, 0, text, timeout_ms);
}

// The same for text written at or after byte `offset` (the file's size before an event whose
// lines are awaited); a file that has become shorter (rotated, or written anew) is searched whole.
inline bool wait_for_file_text_from(const std::string& path, size_t offset, const std::string& text,
                                    int timeout_ms) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    // The watch comes first, the look second: a write between the two still wakes the poll.
    if (::inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        ::close(fd);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    bool found = false;
    for (;;) {
        const std::string content = read_file(path);
        if (content.find(text, content.size() < offset ? 0 : offset) != std::string::npos) {
            found = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd watched{fd, POLLIN, 0};
        ::poll(&watched, 1, static_cast<int>(left.count()));
        char events[4096];
        while (::read(fd, events, sizeof events) > 0) {
        }
    }
    ::close(fd);
    return found;
}

}  // namespace test_support
