// Captures what the process writes to its standard output (descriptor 1), or to another
// descriptor such as standard error, while the object lives, into a temporary file, so tests
// can assert the exact lines a component printed.
//
//   test_support::stdout_capture_t capture;
//   std::list<std::string> messages;
//   auto receiver = logging::create_stdout_log(messages);   // prints its rule line
//   EXPECT_EQ(capture.text(), std::string(74, '/') + "\n");
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace test_support {

class stdout_capture_t {
public:
    explicit stdout_capture_t(int fd = 1) : fd_(fd) {
        std::fflush(stdout);
        std::fflush(stderr);
        // Close-on-exec, so that child processes started meanwhile (a daemon, say) keep neither
        // the capture file nor the saved descriptor open; only `fd` itself leads to the file.
        char name[] = "/tmp/kavor_stdout_XXXXXX";
        file_ = ::mkostemp(name, O_CLOEXEC);
        if (file_ < 0) {
            throw std::runtime_error("mkostemp failed");
        }
        ::unlink(name);
        saved_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
        if (saved_ < 0 || ::dup2(file_, fd_) < 0) {
            if (saved_ >= 0) {
                ::close(saved_);
            }
            ::close(file_);
            throw std::runtime_error("dup2 failed");
        }
    }
    ~stdout_capture_t() {
        restore();
        ::close(file_);
    }
    stdout_capture_t(const stdout_capture_t&) = delete;
    stdout_capture_t& operator=(const stdout_capture_t&) = delete;

    // Everything written so far; standard output stays captured.
    std::string text() {
        std::fflush(stdout);
        std::string result;
        char buf[4096];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(file_, buf, sizeof buf, at);
            if (n <= 0) {
                break;
            }
            result.append(buf, static_cast<size_t>(n));
            at += n;
        }
        return result;
    }

private:
    void restore() {
        if (saved_ >= 0) {
            std::fflush(stdout);
            std::fflush(stderr);
            ::dup2(saved_, fd_);
            ::close(saved_);
            saved_ = -1;
        }
    }

    int fd_;
    int file_ = -1;
    int saved_ = -1;
};

}  // namespace test_support
