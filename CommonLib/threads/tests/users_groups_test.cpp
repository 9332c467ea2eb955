/*
 * Checks the lookups in the user and group databases and the change of process identity that rests
 * on them. Tests that switch user or replace the account files do so in EXPECT_EXIT children,
 * because the test process could not take either back; a child answers through its exit code. In
 * such a child the order matters: first the private mounts, then the replacement file, then the
 * call under test. The fixtures skip these tests where root rights or private mounts are not
 * available.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/group_info.h"
#include "CommonLib/threads/switch_user.h"
#include "CommonLib/threads/tests/private_account_files.h"
#include "CommonLib/threads/user_info.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using test_support::what_of;

// Ends a death-test child: 0 when `ok`, otherwise 1 with the reason on standard error.
void finish(bool ok, const std::string& reason) {
    // Does nothing on success, so several checks can follow one another, and a child that passes
    // them all has to end itself with exit code 0.
    if (!ok) {
        std::fprintf(stderr, "%s\n", reason.c_str());
        // _Exit leaves at once without running exit handlers or static destructors, so the code
        // and the reason are all that reaches the parent.
        std::_Exit(1);
    }
}

// Building a std::string from a null pointer is undefined, so an unset HOME is turned into a
// marker that can be compared and printed.
const char* home_or_unset() {
    const char* home = std::getenv("HOME");
    return home != nullptr ? home : "<unset>";
}

class SwitchUser : public ::testing::Test {
protected:
    void SetUp() override {
        // In this style the child is started by running the test binary again and not by a bare
        // fork, so threads left by other tests do not disturb it. The child passes through SetUp
        // too.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (::geteuid() != 0) {
            GTEST_SKIP() << "switching user needs root";
        }
    }
};

class PrivateAccounts : public SwitchUser {
protected:
    void SetUp() override {
        SwitchUser::SetUp();
        // GTEST_SKIP in the base class returns from the base SetUp alone, so this one would carry
        // on without the check.
        if (IsSkipped()) {
            return;
        }
        // An empty reason means that private mounts work here; any other text says why they do not
        // and is shown with the skip.
        const std::string missing = test_support::private_mounts_missing_reason();
        if (!missing.empty()) {
            GTEST_SKIP() << "no private account files here: " << missing;
        }
    }
};

// Each row has a purpose: alice is the one ordinary account. _svc has a high uid but a leading
// underscore, bob lies just below 1000, and nohome has an empty home field. toor shares uid 0 with
// root but has group 65534, so switching to it changes the group and not the user.
const char kPasswd[] =
    "root:x:0:0:root:/root:/bin/bash\n"
    "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n"
    "alice:x:1000:1000:Alice:/home/alice:/bin/sh\n"
    "_svc:x:1500:1500::/var/svc:/bin/sh\n"
    "bob:x:999:999::/home/bob:/bin/sh\n"
    "nohome:x:1200:1200:::/bin/sh\n"
    "toor:x:0:65534::/root:/bin/sh\n";

}  // namespace

TEST(CUserInfo, ReadsThePasswdDatabase) {
    const posix::CUserInfo root_by_name("root");
    EXPECT_EQ(root_by_name.GetUid(), 0u);
    EXPECT_EQ(root_by_name.GetGid(), 0u);
    EXPECT_EQ(root_by_name.GetHomeDir(), "/root");
    EXPECT_EQ(posix::CUserInfo(0u).GetName(), "root");
    EXPECT_EQ(posix::CUserInfo::GetCurrent().GetUid(), ::geteuid());

    EXPECT_EQ(what_of([] { posix::CUserInfo("nosuch"); }),
              "No user found with name: [nosuch]\n--tr:Unable create CUserInfo for user name: [nosuch].");
    // Relies on the host having no account with this id.
    EXPECT_EQ(what_of([] { posix::CUserInfo(static_cast<uid_t>(4000000123u)); }),
              "No user found with id: [4000000123]\n--tr:Unable create CUserInfo for user id: [4000000123].");
}

TEST(CUserInfo, SystemAccounts) {
    // The rows single out one cause at a time: alice with 1000 and bob with 999 mark the uid
    // limit, _apt is a system account by its name despite uid 42000, and carol by her empty home
    // alone.
    struct Case {
        const char* name;
        uid_t uid;
        const char* home;
        bool system;
    } cases[] = {
        {"nobody", 65534, "/nonexistent", true},
        {"_apt", 42000, "/nonexistent", true},  // leading underscore, whatever the uid
        {"alice", 1000, "/home/alice", false},
        {"bob", 999, "/home/bob", true},  // below 1000
        {"carol", 5000, "", true},        // no home directory
        {"root", 0, "/root", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Value-initialised, so the fields that are not set below are null or zero and not
        // leftovers from the stack.
        passwd record{};
        // The passwd fields are pointers to non-const char, hence the cast; the record merely
        // borrows the literals, which outlive it.
        record.pw_name = const_cast<char*>(c.name);
        record.pw_uid = c.uid;
        record.pw_gid = c.uid;
        record.pw_dir = const_cast<char*>(c.home);
        EXPECT_EQ(posix::CUserInfo(record).IsSystemAccount(), c.system);
    }
}

TEST(CUserInfo, ProfilesFromHomeAreTheUserDirectories) {
    const test_support::temp_folder_t folder("kavor-home");
    const boost::filesystem::path root = folder.path();
    boost::filesystem::create_directories(root / "root");
    boost::filesystem::create_directories(root / ".cache");
    boost::filesystem::create_directories(root / "nosuch user");
    { std::ofstream((root / "nobody").string()) << "a file, not a directory"; }

    test_support::log_capture_t capture;
    const std::vector<posix::CUserInfo> users = posix::CUserInfo::ListUserProfilesFromHome(root.string());
    // Four entries leave one user: .cache is passed over, nobody is a file, and "nosuch user" has
    // no account. The last is logged and skipped and does not end the listing. root is returned
    // although it counts as a system account, so that filter does not apply here.
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].GetName(), "root");
    const std::string log = capture.bodies();
    EXPECT_NE(log.find("User: [root]."), std::string::npos) << log;
    EXPECT_NE(log.find("CUserInfo: Failed to get information about user [nosuch user]."), std::string::npos)
        << log;
    EXPECT_NE(log.find("List user profiles. ok."), std::string::npos) << log;

    // A home folder that cannot be read at all is an error for the caller, unlike a single unknown
    // name inside it.
    EXPECT_NE(what_of([&] {
                  posix::CUserInfo::ListUserProfilesFromHome((root / "missing").string());
              }).find("--tr:CUserInfo: Failed to list user profiles."),
              std::string::npos);
}

TEST(CGroupInfo, ReadsTheGroupDatabase) {
    const posix::CGroupInfo root(static_cast<gid_t>(0));
    EXPECT_EQ(root.GetName(), "root");
    EXPECT_EQ(posix::CGroupInfo("root").GetGid(), 0u);
    // Compared with the real gid, whereas the current user above is compared with the effective
    // uid.
    EXPECT_EQ(posix::CGroupInfo::GetCurrent()->GetGid(), ::getgid());
    EXPECT_EQ(
        what_of([] { posix::CGroupInfo("nosuch"); }),
        "No group found with name: [nosuch]\n--tr:Unable to create CGroupInfo for group name: [nosuch].");
    EXPECT_EQ(
        what_of([] { posix::CGroupInfo(static_cast<gid_t>(4000000123u)); }),
        "No group found with id: [4000000123]\n--tr:Unable to create CGroupInfo for group id: [4000000123].");
}

TEST(CGroupInfo, UserWithoutGroupsIsAnError) {
    test_support::log_capture_t capture;
    // A user without any group is reported by an exception and not by an empty list, so callers
    // need not test for emptiness.
    EXPECT_EQ(what_of([] { posix::CGroupInfo::GetUserGroups("nosuch"); }),
              "Failed to find any groups for user 'nosuch', check that you have enough permissions\n"
              "Failed to get user groups for user 'nosuch'.");
    EXPECT_NE(capture.bodies().find("Getting user groups, user: [nosuch] Failed."), std::string::npos)
        << capture.bodies();
}

// The row for "big" lists 10000 generated members and then alice, 10001 in all. As alice is the
// very last name in it, GetUserGroups finds her second group only if the long row is read to its
// end. The groups are expected in file order, staff before big.
TEST_F(PrivateAccounts, LargeGroupsAndMemberListsAreRead) {
    EXPECT_EXIT(
        {
            test_support::enter_private_mounts();
            std::string members;
            for (int i = 0; i < 10000; ++i) {
                // The comma goes before each name but the first. The names and commas come to
                // about 109 kB, so a buffer has to grow several times by doubling from 8 KiB.
                members += (i == 0 ? "" : ",") + std::string("member") + std::to_string(i);
            }
            test_support::mount_text_over(
                "root:x:0:\nstaff:x:50:alice,bob\nbig:x:7000:" + members + ",alice\nother:x:60:bob\n",
                "/etc/group");

            const posix::CGroupInfo big(static_cast<gid_t>(7000));  // beyond the first 8 KiB buffer
            finish(big.GetMembers().size() == 10001,
                   "big group has " + std::to_string(big.GetMembers().size()));
            finish(posix::CGroupInfo("big").GetMembers().count("member9999") == 1, "by name");

            const auto groups = posix::CGroupInfo::GetUserGroups("alice");
            finish(groups.size() == 2 && groups[0]->GetName() == "staff" && groups[1]->GetName() == "big",
                   "alice's groups");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// alice alone remains of the seven rows in kPasswd; the others fail by uid, by the leading
// underscore, by the name nobody or by the empty home field.
TEST_F(PrivateAccounts, ProfilesSkipSystemAccounts) {
    EXPECT_EXIT(
        {
            test_support::enter_private_mounts();
            test_support::mount_text_over(kPasswd, "/etc/passwd");
            const std::vector<posix::CUserInfo> users = posix::CUserInfo::ListUserProfiles();
            finish(users.size() == 1 && users[0].GetName() == "alice", "expected alice only");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SwitchToUser, UnknownUserIsRefusedWithErrnoZero) {
    try {
        // Runs in the test process itself: the call is expected to throw before it has changed any
        // id.
        posix::switch_to_user("nosuch");
        FAIL() << "switched to a user that does not exist";
    } catch (const posix::errno_exc_t& e) {
        // A name that is not found is no failed system call, so there is no errno to report and
        // the code is 0. Callers have to go by the exception and not by a non-zero code.
        EXPECT_EQ(e.get_error_code(), 0);
        EXPECT_EQ(e.lines().size(), 2u);
        EXPECT_EQ(e.lines().back().text,
                  "Failed to get uid by user name 'nosuch'. User not found or an error happened");
    }
}

// The attempts to return to root check more than the current ids: seteuid(0) would still succeed
// if the saved uid had stayed 0. getgroups returns -1 when more than 16 groups are left, so that
// case fails the count check too. HOME starts as /root, so the new value must have been set by the
// switch.
TEST_F(SwitchUser, FromRootToNobodyIsForGood) {
    EXPECT_EXIT(
        {
            ::setenv("HOME", "/root", 1);
            posix::switch_to_user("nobody");
            finish(::getuid() == 65534 && ::geteuid() == 65534, "uid not switched");
            finish(::getgid() == 65534 && ::getegid() == 65534, "gid not switched");
            finish(::setuid(0) != 0 && ::seteuid(0) != 0 && ::setgid(0) != 0, "root regained");
            gid_t groups[16];
            const int count = ::getgroups(16, groups);
            finish(count == 1 && groups[0] == 65534, "supplementary groups kept");
            finish(std::string(home_or_unset()) == "/nonexistent", std::string("HOME is ") + home_or_unset());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// HOME starts with a value that belongs to no account here, so /root afterwards has to come from
// root's own entry, although the ids stay the same.
TEST_F(SwitchUser, ToTheCurrentUserChangesOnlyHome) {
    EXPECT_EXIT(
        {
            ::setenv("HOME", "/elsewhere", 1);
            posix::switch_to_user("root");
            finish(::getuid() == 0 && ::geteuid() == 0 && ::getegid() == 0, "ids changed");
            finish(std::string(home_or_unset()) == "/root", std::string("HOME is ") + home_or_unset());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// HOME is set beforehand, so finding it unset proves that the switch removed it; keeping the old
// value would leave the new user with root's home. The check on uid 1200 shows that the missing
// home does not stop the switch itself.
TEST_F(PrivateAccounts, EmptyHomeFieldLeavesHomeUnset) {
    EXPECT_EXIT(
        {
            test_support::enter_private_mounts();
            test_support::mount_text_over(kPasswd, "/etc/passwd");
            ::setenv("HOME", "/root", 1);
            posix::switch_to_user("nohome");
            finish(::geteuid() == 1200, "not switched");
            finish(std::getenv("HOME") == nullptr, std::string("HOME is ") + home_or_unset());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The group does change to 65534, but with uid 0 the process could set it back, and the switch
// reports that as an error. The ending compared is 23 characters long, newline included, and the
// size is tested first because size() - 23 would wrap around for a shorter text.
TEST_F(PrivateAccounts, GroupChangeThatCanBeUndoneIsReported) {
    // "toor" has uid 0: the process stays root, so the old gid is still within reach.
    EXPECT_EXIT(
        {
            test_support::enter_private_mounts();
            test_support::mount_text_over(kPasswd, "/etc/passwd");
            const std::string text = what_of([] { posix::switch_to_user("toor"); });
            finish(text.size() > 23 && text.compare(text.size() - 23, 23, "\nSetting gid has failed") == 0,
                   text);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
