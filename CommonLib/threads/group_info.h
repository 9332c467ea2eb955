// posix::CGroupInfo: one group of the host's group database (gid, name, and the user names
// that gr_mem lists: the supplementary members only; users whose primary group it is are not
// listed by the database).
//
//   const posix::CGroupInfo group("kavor");
//   group.GetMembers().count("alice");
//
// The lookups by id and name are reentrant and safe from any thread; GetUserGroups shares
// the C library's group cursor and must not run at the same time as another enumeration.
// Every failure is an exception.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/types.h>

#include <boost/shared_ptr.hpp>

namespace posix {

class CGroupInfo {
public:
    // Copies gr_gid, gr_name and every gr_mem entry.
    explicit CGroupInfo(const group& record);
    // getgrgid_r with a buffer of 8 KiB that doubles after each ERANGE, at most 10 attempts
    // (the last with 4 MiB). No entry raises exc::runtime_exc_t "No group found with id:
    // [%1]"; another error, or ERANGE on the tenth attempt, posix::errno_exc_t "Failed to get
    // group by id." with it. Failures leave with the trace line "Unable to create CGroupInfo
    // for group id: [%1].".
    explicit CGroupInfo(gid_t gid);
    // The same by name with getgrnam_r: "No group found with name: [%1]", "Failed to get group
    // by name.", trace line "Unable to create CGroupInfo for group name: [%1].".
    explicit CGroupInfo(const std::string& name);

    // The group of the real gid.
    static boost::shared_ptr<CGroupInfo> GetCurrent();

    uint32_t GetGid() const { return gid_; }
    const std::string& GetName() const { return name_; }
    const std::set<std::string>& GetMembers() const { return members_; }

    // The groups whose member list holds `user_name` exactly, in database order, inside the
    // scoped trace "Getting user groups, user: [%1]" on the general section. Raises
    // exc::runtime_exc_t "Failed to enumerate system groups, check that you have enough
    // permissions" when no group could be read, "Failed to find any groups for user '%1',
    // check that you have enough permissions" when none lists the user; failures leave with
    // the message line "Failed to get user groups for user '%1'." added.
    static std::vector<boost::shared_ptr<CGroupInfo>> GetUserGroups(const std::string& user_name);

private:
    uint32_t gid_ = 0;
    std::string name_;
    std::set<std::string> members_;
};

}  // namespace posix
