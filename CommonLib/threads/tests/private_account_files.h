// Test helper: run a check in a child process that sees its own passwd and group files. The
// child enters a private mount namespace and bind-mounts the given texts over /etc/passwd and
// /etc/group, so the host's account files are never changed. Needs root; tests skip, with the
// step that failed, where the mounts cannot be made.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

// Why a child of this process cannot see account files of its own, or "" when it can. Tried in a
// throwaway child step by step as mount_text_over does it, since each step can fail alone: a
// chroot whose "/" is not a mount point allows the namespace but refuses the private remount.
inline std::string private_mounts_missing_reason() {
    if (::geteuid() != 0) {
        return "private mounts need root";
    }
    int report[2];
    if (::pipe(report) != 0) {
        return std::string("pipe: ") + std::strerror(errno);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        const auto fail = [&](const char* step) {
            const std::string text = std::string(step) + ": " + std::strerror(errno);
            (void)!::write(report[1], text.data(), text.size());
            ::_exit(1);
        };
        if (::unshare(CLONE_NEWNS) != 0) {
            fail("unshare of the mount namespace");
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            fail("private remount of /");
        }
        char path[] = "/tmp/kavor_accounts_probe_XXXXXX";
        const int fd = ::mkstemp(path);
        if (fd < 0) {
            fail("temporary file in /tmp");
        }
        ::close(fd);
        const bool bound = ::mount(path, "/etc/passwd", nullptr, MS_BIND, nullptr) == 0;
        const int bind_errno = errno;
        ::unlink(path);
        errno = bind_errno;
        if (!bound) {
            fail("bind mount over /etc/passwd");
        }
        ::_exit(0);
    }
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return std::string("fork: ") + std::strerror(errno);
    }
    std::string text;
    char buffer[256];
    ssize_t got = 0;
    while ((got = ::read(report[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0) {
            text.append(buffer, static_cast<size_t>(got));
        }
    }
    ::close(report[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return "the probe child did not finish";
    }
    if (WEXITSTATUS(status) != 0) {
        return text.empty() ? "the probe child failed" : text;
    }
    return "";
}

// Inside a death-test child: private mounts, then `text` bind-mounted over `target`. Exits
// with 3 when that fails.
inline void mount_text_over(const std::string& text, const std::string& target) {
    static int counter = 0;
    const std::string path =
        "/tmp/kavor_accounts_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    {
        std::ofstream out(path);
        out << text;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(path.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        std::perror("mount");
        std::_Exit(3);
    }
    ::unlink(path.c_str());  // the mount keeps the file alive
}

inline void enter_private_mounts() {
    if (::unshare(CLONE_NEWNS) != 0) {
        std::perror("unshare");
        std::_Exit(3);
    }
}

}  // namespace test_support
