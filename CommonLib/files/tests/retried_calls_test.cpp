#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/config/agent_options.h"
#include "CommonLib/files/retried_calls.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/pipe_interrupt.h"
#include "tests/support/btrfs_test_image.h"
#include "tests/support/file_text.h"
#include "tests/support/system_calls_override.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

constexpr long kExt4Magic = 0xEF53;
constexpr long kBtrfsMagic = 0x9123683E;
constexpr long kXfsMagic = 0x58465342;

int g_calls = 0;
int g_errno = posix::kErrorRestartSys;
long g_fs_type = posix::kNfsSuperMagic;

template <typename R, typename... A>
R failing(A...) {
    ++g_calls;
    errno = g_errno;
    return static_cast<R>(-1);
}

int fake_statfs(const char*, struct statfs* record) {
    *record = {};
    record->f_type = g_fs_type;
    return 0;
}

int fake_fstatfs(int, struct statfs* record) {
    return fake_statfs(nullptr, record);
}

// Every retried wrapper with the table entry it calls.
struct Wrapper {
    const char* name;
    void (*inject)(posix::system_calls_t& calls);
    long (*call)();
};

const Wrapper kWrappers[] = {
    {"open", [](posix::system_calls_t& t) { t.open = &failing<int, const char*, int, mode_t>; },
     [] { return long{posix::retry_open("/nfs/file", O_RDONLY)}; }},
    {"open with mode", [](posix::system_calls_t& t) { t.open = &failing<int, const char*, int, mode_t>; },
     [] { return long{posix::retry_open("/nfs/file", O_CREAT | O_RDWR, 0600)}; }},
    {"lseek", [](posix::system_calls_t& t) { t.lseek = &failing<off_t, int, off_t, int>; },
     [] { return long{posix::retry_lseek(3, 100, SEEK_SET)}; }},
    {"ftruncate", [](posix::system_calls_t& t) { t.ftruncate = &failing<int, int, off_t>; },
     [] { return long{posix::retry_ftruncate(3, 10)}; }},
    {"stat", [](posix::system_calls_t& t) { t.stat = &failing<int, const char*, struct stat*>; },
     [] {
         struct stat record {};
         return long{posix::retry_stat("/nfs/file", &record)};
     }},
    {"lstat", [](posix::system_calls_t& t) { t.lstat = &failing<int, const char*, struct stat*>; },
     [] {
         struct stat record {};
         return long{posix::retry_lstat("/nfs/file", &record)};
     }},
    {"fstat", [](posix::system_calls_t& t) { t.fstat = &failing<int, int, struct stat*>; },
     [] {
         struct stat record {};
         return long{posix::retry_fstat(3, &record)};
     }},
    {"fsync", [](posix::system_calls_t& t) { t.fsync = &failing<int, int>; },
     [] { return long{posix::retry_fsync(3)}; }},
    {"fcntl", [](posix::system_calls_t& t) { t.fcntl = &failing<int, int, int>; },
     [] { return long{posix::retry_fcntl(3, F_GETFL)}; }},
    {"listxattr",
     [](posix::system_calls_t& t) { t.listxattr = &failing<ssize_t, const char*, char*, size_t>; },
     [] { return long{posix::retry_listxattr("/nfs/file", nullptr, 0)}; }},
    {"llistxattr",
     [](posix::system_calls_t& t) { t.llistxattr = &failing<ssize_t, const char*, char*, size_t>; },
     [] { return long{posix::retry_llistxattr("/nfs/file", nullptr, 0)}; }},
    {"flistxattr", [](posix::system_calls_t& t) { t.flistxattr = &failing<ssize_t, int, char*, size_t>; },
     [] { return long{posix::retry_flistxattr(3, nullptr, 0)}; }},
    {"getxattr",
     [](posix::system_calls_t& t) {
         t.getxattr = &failing<ssize_t, const char*, const char*, void*, size_t>;
     },
     [] { return long{posix::retry_getxattr("/nfs/file", "user.a", nullptr, 0)}; }},
    {"lgetxattr",
     [](posix::system_calls_t& t) {
         t.lgetxattr = &failing<ssize_t, const char*, const char*, void*, size_t>;
     },
     [] { return long{posix::retry_lgetxattr("/nfs/file", "user.a", nullptr, 0)}; }},
    {"fgetxattr",
     [](posix::system_calls_t& t) { t.fgetxattr = &failing<ssize_t, int, const char*, void*, size_t>; },
     [] { return long{posix::retry_fgetxattr(3, "user.a", nullptr, 0)}; }},
};

// The calls fail as configured; statfs and fstatfs report g_fs_type. The retry count comes from
// the options record, loaded from a file as the system would.
class RetriedCalls : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls = 0;
        g_errno = posix::kErrorRestartSys;
        g_fs_type = posix::kNfsSuperMagic;
        calls_->statfs = &fake_statfs;
        calls_->fstatfs = &fake_fstatfs;
    }
    void TearDown() override { SetRetryCount(1); }

    void SetRetryCount(uint32_t count) {
        const std::string path = folder_.path() + "/KavorAgentConfig";
        std::ofstream(path) << "PosixFileRetryCountOnErrorRestartSys = " << count << "\n";
        CAgentOptions::Instance().LoadFrom(path);
        ASSERT_EQ(CAgentOptions::Instance().GetPosixFileRetryCountOnErrorRestartSys(), count);
    }

    test_support::temp_folder_t folder_{"kavor retried"};
    test_support::system_calls_override_t calls_;
};

}  // namespace

TEST_F(RetriedCalls, RepeatErrorRestartSysOnNfsUpToTheConfiguredCount) {
    struct Setting {
        uint32_t retries;
        long fs_type;
        int expected_calls;
    } settings[] = {
        {1, posix::kNfsSuperMagic, 2},
        {0, posix::kNfsSuperMagic, 1},
        {2, posix::kNfsSuperMagic, 3},
        {1, kExt4Magic, 1},
    };
    for (const Setting& s : settings) {
        SetRetryCount(s.retries);
        g_fs_type = s.fs_type;
        for (const Wrapper& w : kWrappers) {
            SCOPED_TRACE(std::string(w.name) + " retries " + std::to_string(s.retries) + " type " +
                         std::to_string(s.fs_type));
            w.inject(posix::system_calls());
            g_calls = 0;
            EXPECT_EQ(w.call(), -1);
            EXPECT_EQ(errno, posix::kErrorRestartSys);
            EXPECT_EQ(g_calls, s.expected_calls);
        }
    }
}

TEST_F(RetriedCalls, OtherErrorsAreNeverRepeated) {
    for (const int error : {ENOENT, EACCES, EINTR, EIO}) {
        g_errno = error;
        for (const Wrapper& w : kWrappers) {
            SCOPED_TRACE(std::string(w.name) + " errno " + std::to_string(error));
            w.inject(posix::system_calls());
            g_calls = 0;
            EXPECT_EQ(w.call(), -1);
            EXPECT_EQ(errno, error);
            EXPECT_EQ(g_calls, 1);
        }
    }
}

TEST_F(RetriedCalls, FailingNfsTestEndsTheRetriesWithItsErrno) {
    calls_->stat = &failing<int, const char*, struct stat*>;
    calls_->statfs = [](const char*, struct statfs*) {
        errno = EACCES;
        return -1;
    };
    struct stat record {};
    EXPECT_EQ(posix::retry_stat("/nfs/file", &record), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(g_calls, 1);
}

TEST_F(RetriedCalls, RelativeSeekIsMadeOnce) {
    calls_->lseek = &failing<off_t, int, off_t, int>;
    struct Case {
        off_t offset;
        int whence;
        int expected_calls;
    } cases[] = {
        {100, SEEK_CUR, 1}, {100, SEEK_DATA, 1}, {100, SEEK_SET, 2},
        {100, SEEK_END, 2}, {0, SEEK_CUR, 2},    {100, SEEK_HOLE, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " whence " + std::to_string(c.whence));
        g_calls = 0;
        EXPECT_EQ(posix::retry_lseek(3, c.offset, c.whence), -1);
        EXPECT_EQ(g_calls, c.expected_calls);
    }
}

TEST_F(RetriedCalls, StatfsRepeatsItsOwnErrorRestartSysWithoutNfsTest) {
    calls_->statfs = &failing<int, const char*, struct statfs*>;
    calls_->fstatfs = &failing<int, int, struct statfs*>;
    for (const uint32_t retries : {0u, 1u, 3u}) {
        SCOPED_TRACE(retries);
        SetRetryCount(retries);
        struct statfs record {};
        g_calls = 0;
        EXPECT_EQ(posix::retry_statfs("/nfs", &record), -1);
        EXPECT_EQ(g_calls, static_cast<int>(retries) + 1);
        g_calls = 0;
        EXPECT_EQ(posix::retry_fstatfs(3, &record), -1);
        EXPECT_EQ(g_calls, static_cast<int>(retries) + 1);
        // A statfs that keeps failing means "not NFS".
        EXPECT_FALSE(posix::is_nfs_path("/nfs"));
    }
}

TEST(NfsTest, ReadsTheRealFileSystemType) {
    test_support::temp_folder_t folder("kavor nfs test");
    EXPECT_FALSE(posix::is_nfs_path((folder.path() + "/missing").c_str()));
    EXPECT_FALSE(posix::is_nfs_path(folder.path().c_str()));
    const int fd = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(posix::is_nfs_fd(fd));
    ::close(fd);

    test_support::system_calls_override_t calls;
    g_fs_type = posix::kNfsSuperMagic;
    calls->statfs = &fake_statfs;
    EXPECT_TRUE(posix::is_nfs_path(folder.path().c_str()));
}

TEST(Eventfd, MakesTheDescriptorWithTheGivenFlags) {
    const int fd = posix::sys_eventfd(5, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    uint64_t value = 0;
    EXPECT_EQ(::read(fd, &value, sizeof value), static_cast<ssize_t>(sizeof value));
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(::read(fd, &value, sizeof value), -1);  // non-blocking and now 0
    EXPECT_EQ(errno, EAGAIN);
    ::close(fd);
}

TEST(Eventfd, PipeInterruptReportsAFailedCall) {
    test_support::system_calls_override_t calls;
    calls->eventfd = [](unsigned int, int) {
        errno = EMFILE;
        return -1;
    };
    try {
        posix::CPipeInterrupt interrupt;
        FAIL() << "no exception";
    } catch (const posix::errno_exc_t& e) {
        EXPECT_EQ(e.get_error_code(), EMFILE);
        EXPECT_EQ(std::string(e.what()), posix::get_errno_text(EMFILE) + "\nCall to eventfd failed.");
    }
}

namespace {

std::string clone_failure_text(int error) {
    return posix::get_errno_text(error) +
           "\nFailed to clone file extent. Source offset: 0, target offset: 4096, length: 65536";
}

using test_support::read_file;
using test_support::write_file;

}  // namespace

TEST(CloneFileRange, FailsWithTheIoctlErrnoWithoutReflinks) {
    test_support::temp_folder_t folder("kavor clone");
    struct statfs fs {};
    ASSERT_EQ(::statfs(folder.path().c_str(), &fs), 0);
    if (fs.f_type == kBtrfsMagic || fs.f_type == kXfsMagic) {
        GTEST_SKIP() << "the temporary folder lies on a file system with reflinks";
    }
    write_file(folder.path() + "/source", std::string(65536, 's'));
    const int source = ::open((folder.path() + "/source").c_str(), O_RDONLY | O_CLOEXEC);
    const int target = ::open((folder.path() + "/target").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(source, 0);
    ASSERT_GE(target, 0);
    try {
        util::clone_file_range(target, 4096, source, 0, 65536);
        ADD_FAILURE() << "no exception";
    } catch (const posix::errno_exc_t& e) {
        EXPECT_NE(e.get_error_code(), 0);
        EXPECT_EQ(std::string(e.what()), clone_failure_text(e.get_error_code()));
    }
    ::close(source);
    ::close(target);
}

TEST(CloneFileRange, SharesTheExtentOnBtrfs) {
    test_support::btrfs_test_image_t image;
    if (!image.is_mounted()) {
        GTEST_SKIP() << image.skip_reason();
    }
    std::string content;
    for (int i = 0; i < 65536; ++i) {
        content += static_cast<char>('a' + i % 26);
    }
    write_file(image.path() + "/source", content);
    write_file(image.path() + "/target", std::string(4096, 't'));
    const int source = ::open((image.path() + "/source").c_str(), O_RDONLY | O_CLOEXEC);
    const int target = ::open((image.path() + "/target").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(source, 0);
    ASSERT_GE(target, 0);
    util::clone_file_range(target, 4096, source, 0, 65536);
    // An unaligned length is refused by the file system and reported with its errno.
    try {
        util::clone_file_range(target, 4096, source, 1, 100);
        ADD_FAILURE() << "no exception";
    } catch (const posix::errno_exc_t& e) {
        EXPECT_EQ(e.get_error_code(), EINVAL);
    }
    ::close(source);
    ::close(target);
    EXPECT_EQ(read_file(image.path() + "/target"), std::string(4096, 't') + content);
}
