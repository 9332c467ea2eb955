#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include "CommonLib/errors/file_locked_exc.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/lock_file.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/streams/line_io.h"
#include "CommonLib/threads/child_process.h"
#include "CommonLib/threads/errno_exc.h"
#include "tests/support/file_text.h"
#include "tests/support/system_calls_override.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

std::vector<std::string> g_system_log;

void capture_system_log(const std::string& text) {
    g_system_log.push_back(text);
}

using test_support::read_file;

std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

class LockFile : public ::testing::Test {
protected:
    void SetUp() override { g_system_log.clear(); }

    test_support::temp_folder_t folder_{"kavor lock file"};
    const std::string path_ = folder_.path() + "/service.pid";
};

}  // namespace

TEST_F(LockFile, HoldsTheContentWhileLockedAndLeavesTheFileEmpty) {
    {
        lin::CLockFile lock(path_, &capture_system_log);
        lock.Lock("1234");
        EXPECT_EQ(read_file(path_), "1234");
        EXPECT_EQ(lock.ReadContent(), "1234");
        // The object's own lock is another open file to the probe.
        EXPECT_TRUE(lock.TestLocked());
        lock.Release();
        EXPECT_TRUE(boost::filesystem::exists(path_));
        EXPECT_EQ(read_file(path_), "");
        EXPECT_FALSE(lock.TestLocked());
        lock.Lock("56");
        EXPECT_EQ(read_file(path_), "56");
    }
    EXPECT_TRUE(boost::filesystem::exists(path_));
    EXPECT_EQ(read_file(path_), "");
    EXPECT_TRUE(g_system_log.empty());
}

TEST_F(LockFile, SecondObjectInTheSameProcessIsRefused) {
    lin::CLockFile first(path_, &capture_system_log);
    first.Lock("1");
    lin::CLockFile second(path_, &capture_system_log);
    try {
        second.Lock("2");
        FAIL() << "no exception";
    } catch (const exc::file_locked_exc_t& e) {
        EXPECT_EQ(first_line(e.what()), "File [" + path_ + "] is locked.");
        EXPECT_EQ(e.path(), path_);
    }
    EXPECT_TRUE(second.TestLocked());
    EXPECT_EQ(read_file(path_), "1");
}

TEST_F(LockFile, LockHeldByAnotherProcess) {
    // flock(1) holds the lock on its own open file while its command runs.
    posix::CChildProcess::SStartParams params(logging::general_section(),
                                              {path_, "sh", "-c", "echo locked; exec cat"}, true);
    posix::CChildProcess holder("flock", params);
    std::string line;
    ASSERT_TRUE(io::read_line(*holder.GetIoDev(), line));
    ASSERT_EQ(line, "locked");

    lin::CLockFile lock(path_, &capture_system_log);
    EXPECT_TRUE(lock.TestLocked());
    const std::string what = test_support::what_of<exc::file_locked_exc_t>([&] { lock.Lock("me"); });
    EXPECT_EQ(first_line(what), "File [" + path_ + "] is locked.");
}

TEST_F(LockFile, MissingFile) {
    lin::CLockFile lock(path_, &capture_system_log);
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { lock.ReadContent(); }),
              "Service is not running.");
    EXPECT_FALSE(lock.TestLocked());
    EXPECT_TRUE(boost::filesystem::exists(path_));
    EXPECT_EQ(lock.ReadContent(), "");

    lin::CLockFile below_file(path_ + "/child", &capture_system_log);
    EXPECT_EQ(test_support::what_of<posix::errno_exc_t>([&] { below_file.ReadContent(); }),
              posix::get_errno_text(ENOTDIR) + "\nPOSIX: Failed to open file [" + path_ + "/child].");
}

TEST_F(LockFile, OtherLockFailuresGoToTheSystemLog) {
    test_support::system_calls_override_t calls;
    calls->flock = [](int, int operation) {
        errno = (operation & LOCK_UN) != 0 ? EBADF : ENOLCK;
        return -1;
    };
    lin::CLockFile lock(path_, &capture_system_log);
    EXPECT_EQ(test_support::what_of<posix::errno_exc_t>([&] { lock.Lock("1"); }),
              posix::get_errno_text(ENOLCK) + "\nFailed to lock file.");
    EXPECT_EQ(test_support::what_of<posix::errno_exc_t>([&] { lock.TestLocked(); }),
              posix::get_errno_text(ENOLCK) + "\nFailed to lock file.");
    EXPECT_EQ(g_system_log,
              (std::vector<std::string>{"Unable to create locked file " + path_ + ", errno: 37",
                                        "Unable to create locked file " + path_ + ", errno: 37"}));

    // Locked for real, then the unlock fails: a warning, and the file is still closed and empty.
    calls->flock = posix::real_system_calls().flock;
    lock.Lock("1");
    calls->flock = [](int fd, int operation) {
        if ((operation & LOCK_UN) != 0) {
            errno = EBADF;
            return -1;
        }
        return posix::real_system_calls().flock(fd, operation);
    };
    g_system_log.clear();
    lock.Release();
    EXPECT_EQ(g_system_log, std::vector<std::string>{"Unable to release lock file " + path_ + ", errno: 9"});
    EXPECT_EQ(read_file(path_), "");
    calls->flock = posix::real_system_calls().flock;
    EXPECT_FALSE(lock.TestLocked());
}

TEST_F(LockFile, CreatesWithItsModeAndSetsTheModeOfTheHeldFile) {
    const mode_t saved = umask(0);
    {
        lin::CLockFile lock(path_, &capture_system_log, 0640);
        EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { lock.SetMode(0600); }),
                  "File [" + path_ + "] is not locked.");
        lock.Lock("1");
        struct stat info {};
        ASSERT_EQ(stat(path_.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);  // not 0666 although the umask lets it through

        // The mode goes to the locked file, not to whatever the path names now.
        const std::string moved = path_ + ".held";
        ASSERT_EQ(rename(path_.c_str(), moved.c_str()), 0);
        std::ofstream(path_) << "";
        ASSERT_EQ(chmod(path_.c_str(), 0666), 0);
        lock.SetMode(0604);
        ASSERT_EQ(stat(moved.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0604u);
        ASSERT_EQ(stat(path_.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0666u);
    }
    umask(saved);
}
