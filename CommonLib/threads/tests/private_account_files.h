// Test helper: run a check in a child process that sees its own passwd and group files. The
// child enters a private mount namespace and bind-mounts the given texts over /etc/passwd and
// /etc/group, so the host's account files are never changed. Needs root; tests skip plainly
// where the namespace cannot be made.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

// True when this process may create a private mount namespace (tried in a throwaway child).
inline bool can_make_private_mounts() {
    if (::geteuid() != 0) {
        return false;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(::unshare(CLONE_NEWNS) == 0 ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
