#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/posix_paths.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

class PosixPaths : public ::testing::Test {
protected:
    void SetUp() override {
        const int fd = ::open(file_.c_str(), O_CREAT | O_WRONLY, 0640);
        ASSERT_GE(fd, 0);
        ::close(fd);
        ASSERT_EQ(::symlink(file_.c_str(), link_.c_str()), 0);
    }

    test_support::temp_folder_t folder_{"posix paths"};
    const std::string file_ = folder_.path() + "/file";
    const std::string link_ = folder_.path() + "/link";
    const std::string missing_ = folder_.path() + "/missing";
};

}  // namespace

TEST_F(PosixPaths, StatFunctionsFollowLinksAndLinkFunctionsDoNot) {
    EXPECT_EQ(posix::get_owner_uid(link_), ::geteuid());
    EXPECT_EQ(posix::get_owner_gid(link_), ::getegid());
    EXPECT_EQ(posix::get_file_mode(link_), 0640u);
    EXPECT_EQ(posix::get_real_path(link_), posix::get_real_path(file_));
    EXPECT_EQ(posix::get_link_real_path(link_), posix::get_real_path(file_));

    bool is_link = false;
    uid_t uid = 0;
    gid_t gid = 0;
    posix::get_link_status(link_, is_link, uid, gid);
    EXPECT_TRUE(is_link);
    EXPECT_EQ(uid, ::geteuid());
    posix::get_link_status(file_, is_link, uid, gid);
    EXPECT_FALSE(is_link);
    EXPECT_EQ(posix::get_link_type(link_), static_cast<mode_t>(S_IFLNK | 1));
    EXPECT_EQ(posix::get_link_type(file_), static_cast<mode_t>(S_IFREG));

    posix::set_file_mode(file_, 04751);
    EXPECT_EQ(posix::get_file_mode(file_), 04751u);
    posix::set_file_owner(link_, ::geteuid(), ::getegid());
}

TEST_F(PosixPaths, FailuresNameThePath) {
    const std::string gone = "No such file or directory\n";
    struct case_t {
        const char* name;
        std::function<void()> call;
        std::string text;
    };
    const case_t cases[] = {
        {"get_real_path", [&] { posix::get_real_path(missing_); },
         gone + "realpath(" + missing_ + ") has failed."},
        {"get_owner_uid", [&] { posix::get_owner_uid(link_ + "x"); },
         gone + "stat64(" + link_ + "x) has failed."},
        {"get_file_mode", [&] { posix::get_file_mode(missing_); },
         gone + "stat64(" + missing_ + ") has failed."},
        {"get_link_type", [&] { posix::get_link_type(missing_); },
         gone + "stat64(" + missing_ + ") has failed."},
        {"set_file_owner", [&] { posix::set_file_owner(missing_, 0, 0); },
         gone + "chown(" + missing_ + ") has failed."},
        {"set_file_mode", [&] { posix::set_file_mode(missing_, 0600); },
         gone + "chmod(" + missing_ + ") has failed."},
        {"read_link", [&] { posix::read_link(missing_); }, gone + "readlink(" + missing_ + ") has failed."},
        {"truncate_fd", [&] { posix::truncate_fd(-1, 0); }, "Bad file descriptor\nftruncate64() has failed."},
        {"get_link_real_path", [&] { posix::get_link_real_path(missing_); },
         gone + "realpath(" + missing_ +
             ") has failed.\n--tr:Unable to get symbolic link real path, Link: [" + missing_ + "]."},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test_support::what_of<posix::errno_exc_t>(c.call), c.text);
    }
}

TEST_F(PosixPaths, ReadLinkGrowsItsBufferForLongTargets) {
    // Targets around the first buffer sizes; Linux stores at most 4095 bytes, so the eighth
    // attempt's refusal cannot be reached on a real file system.
    for (const size_t length : {1ul, 255ul, 256ul, 257ul, 1024ul, 4095ul}) {
        SCOPED_TRACE(length);
        std::string target(length, 'a');
        for (size_t i = 200; i < target.size(); i += 200) {
            target[i] = '/';  // keeps every component below NAME_MAX
        }
        const std::string link = folder_.path() + "/long" + std::to_string(length);
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        EXPECT_EQ(posix::read_link(link), target);
        EXPECT_EQ(posix::read_link(std::wstring(link.begin(), link.end())),
                  std::wstring(target.begin(), target.end()));
        EXPECT_EQ(posix::read_link(util::str_t(link)).GetUtf8(), target);
    }
}
