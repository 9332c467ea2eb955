#include "CommonLib/threads/switch_user.h"

#include <cerrno>
#include <cstdlib>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include "CommonLib/threads/detail/account_lookup.h"
#include "CommonLib/threads/errno_exc.h"

namespace posix {
namespace {

constexpr size_t kFirstPasswdBufferSize = 16 * 1024;
constexpr size_t kMaxPasswdBufferSize = 4 * 1024 * 1024;

}  // namespace

SUserSwitch prepare_user_switch(const std::string& name) {
    passwd record{};
    passwd* found = nullptr;
    std::vector<char> buffer;
    const int result = detail::lookup_account(
        [&](char* b, size_t n) { return ::getpwnam_r(name.c_str(), &record, b, n, &found); }, buffer,
        kFirstPasswdBufferSize, kMaxPasswdBufferSize);
    if (found == nullptr) {
        // A user that simply does not exist leaves the code 0.
        throw errno_exc_t("Failed to get uid by user name '%1'. User not found or an error happened", name,
                          result);
    }

    SUserSwitch target;
    target.name = name;
    target.uid = record.pw_uid;
    target.gid = record.pw_gid;
    if (record.pw_dir != nullptr && record.pw_dir[0] != '\0') {
        target.has_home = true;
        target.home = record.pw_dir;
    }
    if (::geteuid() == 0) {
        target.set_groups = true;
        int count = 0;
        if (::getgrouplist(name.c_str(), record.pw_gid, nullptr, &count) >= 0) {
            target.groups.assign(1, record.pw_gid);
        } else {
            // The database may grow between the two calls: ask again with the new count.
            for (;;) {
                target.groups.assign(static_cast<size_t>(count > 0 ? count : 1), 0);
                count = static_cast<int>(target.groups.size());
                if (::getgrouplist(name.c_str(), record.pw_gid, target.groups.data(), &count) >= 0) {
                    target.groups.resize(static_cast<size_t>(count));
                    break;
                }
            }
        }
    }
    return target;
}

SUserSwitchFailure apply_user_switch(const SUserSwitch& target) noexcept {
    SUserSwitchFailure failure;
    const gid_t old_gid = ::getegid();
    const uid_t old_uid = ::geteuid();

    if (old_uid == 0 && target.set_groups) {
        if (::setgroups(target.groups.size(), target.groups.data()) != 0) {
            failure.code = errno;
            failure.message = "Failed to set supplementary groups id";
            return failure;
        }
    }
    const bool change_gid = target.gid != old_gid;
    if (change_gid && ::setresgid(target.gid, target.gid, target.gid) != 0) {
        failure.code = errno;
        failure.message = "Failed to set new effective and read group ids";
        return failure;
    }
    const bool change_uid = target.uid != old_uid;
    if (change_uid && ::setresuid(target.uid, target.uid, target.uid) != 0) {
        failure.code = errno;
        failure.message = "Failed to set new effective and read user ids";
        return failure;
    }
    // Proof that the switch is for good: the old ids must be out of reach.
    if (change_gid && (::setegid(old_gid) == 0 || ::getegid() != target.gid)) {
        failure.code = errno;
        failure.message = "Setting gid has failed";
        return failure;
    }
    if (change_uid && (::seteuid(old_uid) == 0 || ::geteuid() != target.uid)) {
        failure.code = errno;
        failure.message = "Setting uid has failed";
        return failure;
    }
    return failure;
}

void switch_to_user(const std::string& name) {
    const SUserSwitch target = prepare_user_switch(name);
    const SUserSwitchFailure failure = apply_user_switch(target);
    if (failure.message != nullptr) {
        throw errno_exc_t(failure.message, failure.code);
    }
    const int result = target.has_home ? ::setenv("HOME", target.home.c_str(), 1) : ::unsetenv("HOME");
    if (result != 0) {
        throw errno_exc_t("Failed to set HOME environment variable", errno);
    }
}

void set_process_group(gid_t gid) {
    if (::setgid(gid) != 0) {
        throw errno_exc_t("Failed to set group for current process.", errno);
    }
}

uid_t get_uid() {
    return ::getuid();
}

uid_t get_euid() {
    return ::geteuid();
}

}  // namespace posix
