// Other processes on a lock file, for the tests of the inter-process locks: a child process that
// holds an exclusive record lock on the whole file (fcntl, as boost::interprocess::file_lock
// takes it) until it is killed, and a child that tries once to take it.
//
//   test_support::lock_holder_child_t holder(lock_path);   // returns once the child holds it
//   EXPECT_FALSE(test_support::child_can_lock(lock_path));
//   holder.kill();                                           // the kernel drops its lock
//
// The children only make system calls between fork and their end, so they are safe to fork from
// a process with threads.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace test_support {

namespace detail {

// In the child: the exclusive lock on the whole file, waiting for it (F_SETLKW) or not (F_SETLK).
inline int lock_whole_file(int fd, int command) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return ::fcntl(fd, command, &lock);
}

// Waits for the child and returns its exit code, or -1 when it did not exit normally.
inline int reap_child(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace detail

class lock_holder_child_t {
public:
    // Forks the child, which waits for the lock, takes it and says so over a pipe; returns once
    // it did. A child that cannot open the file or lock it throws std::runtime_error.
    explicit lock_holder_child_t(const std::string& path) {
        int ready[2];
        if (::pipe(ready) != 0) {
            throw std::runtime_error("pipe failed");
        }
        const char* const file = path.c_str();
        pid_ = ::fork();
        if (pid_ < 0) {
            throw std::runtime_error("fork failed");
        }
        if (pid_ == 0) {
            ::close(ready[0]);
            const int fd = ::open(file, O_RDWR);
            const char answer = fd >= 0 && detail::lock_whole_file(fd, F_SETLKW) == 0 ? 'y' : 'n';
            if (::write(ready[1], &answer, 1) != 1 || answer != 'y') {
                ::_exit(1);
            }
            for (;;) {
                ::pause();
            }
        }
        ::close(ready[1]);
        char answer = 0;
        ssize_t n;
        do {
            n = ::read(ready[0], &answer, 1);
        } while (n < 0 && errno == EINTR);
        ::close(ready[0]);
        if (n != 1 || answer != 'y') {
            kill();
            throw std::runtime_error("the child could not lock " + path);
        }
    }
    ~lock_holder_child_t() { kill(); }
    lock_holder_child_t(const lock_holder_child_t&) = delete;
    lock_holder_child_t& operator=(const lock_holder_child_t&) = delete;

    // SIGKILL and reap; nothing once done.
    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            detail::reap_child(pid_);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
};

// Whether a new child process takes the lock on `path` at once (F_SETLK): false when another
// process holds it. A child that cannot open the file or fails otherwise throws std::runtime_error.
inline bool child_can_lock(const std::string& path) {
    const char* const file = path.c_str();
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        const int fd = ::open(file, O_RDWR);
        if (fd < 0) {
            ::_exit(2);
        }
        if (detail::lock_whole_file(fd, F_SETLK) == 0) {
            ::_exit(0);
        }
        ::_exit(errno == EAGAIN || errno == EACCES ? 1 : 2);
    }
    const int code = detail::reap_child(pid);
    if (code != 0 && code != 1) {
        throw std::runtime_error("the child could not try the lock on " + path);
    }
    return code == 0;
}

}  // namespace test_support
