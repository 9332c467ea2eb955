#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include "CommonLib/threads/file_lockers_report.h"
#include "CommonLib/threads/process_info.h"
#include "tests/support/temp_folder.h"

namespace {

// A file in a fresh temporary folder and an open descriptor on it, removed with the folder.
class locked_file_fixture : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = (dir_ / "file.lock").string();
        std::ofstream(path_) << "x";
        fd_ = ::open(path_.c_str(), O_RDWR);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    std::string OwnEntry() const {
        const auto self = posix::proc::get_process_cmdline("/proc/self");
        std::string line = "  [PID = " + std::to_string(::getpid()) + ":";
        for (const std::string& arg : self) {
            line += " " + arg;
        }
        return line + "]\n";
    }

    test_support::temp_folder_t folder_{"kavor_lock"};
    const boost::filesystem::path dir_{folder_.path()};
    std::string path_;
    int fd_ = -1;
};

}  // namespace

TEST_F(locked_file_fixture, NobodyHoldingTheFileGivesAnEmptyReport) {
    EXPECT_EQ(util::GetFileLockersReport(path_), "");
    EXPECT_EQ(util::TryGetFileLockersReport(path_), "");
    EXPECT_EQ(util::GetFileLockersReport((dir_ / "missing").string()), "");
    EXPECT_TRUE(posix::proc::get_file_lockers((dir_ / "missing").string()).empty());
}

TEST_F(locked_file_fixture, FlockHolderIsNamedWithItsCommandLine) {
    ASSERT_EQ(::flock(fd_, LOCK_EX), 0);
    const auto holders = posix::proc::get_file_lockers(path_);
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0]->process_id, ::getpid());
    EXPECT_EQ(holders[0]->exe_path, boost::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_FALSE(holders[0]->cmd_line.empty());
    EXPECT_EQ(util::GetFileLockersReport(path_), "Locked by processes:\n" + OwnEntry());
}

TEST_F(locked_file_fixture, PosixRecordLocksAreListedToo) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd_, F_SETLK, &lock), 0);
    EXPECT_EQ(util::TryGetFileLockersReport(path_), "Locked by processes:\n" + OwnEntry());
}

TEST(ProcessInfo, AbsentProcessGivesNothing) {
    EXPECT_FALSE(posix::proc::get_process_info(-5));
    EXPECT_FALSE(posix::proc::get_process_info(0x3fffffff));
    const auto self = posix::proc::get_process_info(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->process_id, ::getpid());
    EXPECT_FALSE(self->exe_path.empty());
}
