// Switching the process to another user for good, and the process's own ids.
//
//   posix::switch_to_user("kavor");    // the service process, before its worker threads
//
// A child process that is to run as a user may not look anything up between fork and exec
// (another thread may hold a lock of the C library), so the switch comes in two halves: the
// lookups, made beforehand, give a posix::SUserSwitch; applying it makes only system calls
// that are safe after fork. switch_to_user is both halves plus HOME.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace posix {

// What switching to one user needs, looked up in advance.
struct SUserSwitch {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    // The user's groups (pw_gid included) when the lookup ran with effective uid 0; applying
    // the switch sets them as the supplementary groups only when it runs as root.
    bool set_groups = false;
    std::vector<gid_t> groups;
    // pw_dir; absent when the passwd entry has none (HOME is then removed).
    bool has_home = false;
    std::string home;
};

// The outcome of apply_user_switch: `message` is null on success, otherwise one of the fixed
// texts of switch_to_user, with the errno of the failing call in `code`.
struct SUserSwitchFailure {
    const char* message = nullptr;
    int code = 0;
};

// Looks the user up (getpwnam_r) and, when the effective uid is 0, the user's groups
// (getgrouplist). An unknown user raises posix::errno_exc_t "Failed to get uid by user name
// '%1'. User not found or an error happened" (errno 0 when the user simply does not exist,
// else the lookup's error).
SUserSwitch prepare_user_switch(const std::string& name);

// Makes the process run as the prepared user, in this order: the supplementary groups (only
// as root), real, effective and saved gid, then uid (each only when it differs from the
// effective one), then a check that neither change can be undone. Only system calls that are
// safe after fork in a multithreaded process: no allocation, no lock, no exception. Does not
// touch the environment. The failure texts: "Failed to set supplementary groups id",
// "Failed to set new effective and read group ids", "Failed to set new effective and read user
// ids", "Setting gid has failed", "Setting uid has failed".
SUserSwitchFailure apply_user_switch(const SUserSwitch& target) noexcept;

// prepare_user_switch, apply_user_switch, then HOME set to the user's home directory
// (overwriting) or removed when the entry has none. Every failure raises posix::errno_exc_t
// with the texts above, or "Failed to set HOME environment variable". Changes process-wide
// credentials and the environment: call it while no other thread runs.
void switch_to_user(const std::string& name);

// setgid; raises posix::errno_exc_t "Failed to set group for current process.".
void set_process_group(gid_t gid);

// getuid and geteuid.
uid_t get_uid();
uid_t get_euid();

}  // namespace posix
