// posix::CUserInfo: one user of the host's passwd database (uid, primary gid, name, home).
//
//   const posix::CUserInfo user("nobody");
//   user.GetHomeDir();          // "/nonexistent"
//   user.IsSystemAccount();     // true
//
// A value record, copied by value. The lookups by id and name are reentrant and safe from
// any thread; the enumerations share the C library's passwd cursor and must not run at the
// same time as each other. Every failure is an exception: a lookup never gives an empty record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/types.h>

namespace posix {

class CUserInfo {
public:
    // Copies pw_uid, pw_gid, pw_name and pw_dir (a null text gives "").
    explicit CUserInfo(const passwd& record);
    // getpwuid_r with a 64 KiB buffer, one attempt. A non-zero result raises
    // posix::errno_exc_t "Failed to get pwd by uuid." with it; no entry raises
    // exc::runtime_exc_t "No user found with id: [%1]". Both leave with the trace line
    // "Unable create CUserInfo for user id: [%1]." added.
    explicit CUserInfo(uid_t uid);
    // The same by name with getpwnam_r: "Failed to get pwd by name.", "No user found with
    // name: [%1]", trace line "Unable create CUserInfo for user name: [%1].".
    explicit CUserInfo(const std::string& name);

    // The user of the effective uid.
    static CUserInfo GetCurrent();

    uint32_t GetUid() const { return uid_; }
    uint32_t GetGid() const { return gid_; }
    const std::string& GetName() const { return name_; }
    const std::string& GetHomeDir() const { return home_; }

    // True when the home directory is empty, the name begins with "_" or is one of "daemon",
    // "nobody", "root", or else when the uid is below 1000.
    bool IsSystemAccount() const;

    // The users of the passwd database that are not system accounts, in database order. A
    // record that cannot be taken is logged as an error ("CUserInfo: Failed to get
    // information about user [%2].") and skipped. No record at all raises exc::runtime_exc_t
    // "Failed to enumerate users, check that you have enough permissions". Failures leave with
    // the trace line "CUserInfo: Failed to list user profiles.". Not concurrently with another
    // enumeration of the passwd database.
    static std::vector<CUserInfo> ListUserProfiles();
    // The users named by the directories under `home_root` (not recursive; names beginning
    // with "." and entries that are no directories skipped), each logged as "User: [%1].". A
    // name without a user is logged as an error and skipped; a listing that fails with ENOENT
    // or EACCES on its way ends with what it has (the failure logged as a warning). Other
    // failures, and a root that cannot be listed, leave with the trace line
    // "CUserInfo: Failed to list user profiles.".
    static std::vector<CUserInfo> ListUserProfilesFromHome(const std::string& home_root = "/home");

private:
    uint32_t uid_ = 0;
    uint32_t gid_ = 0;
    std::string name_;
    std::string home_;
};

}  // namespace posix
