#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/file_locked_exc.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/lock_file.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/streams/io_dev.h"
#include "CommonLib/streams/line_io.h"
#include "CommonLib/threads/child_process.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/pid_file.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using test_support::mode_of;
using test_support::read_file;

using test_support::what_of;

// The probe program as a second process writing the same pid file.
class probe_writer_t {
public:
    explicit probe_writer_t(const std::string& pid_file)
        : child_(boost::make_shared<posix::CChildProcess>(
              KAVOR_PROCESS_PROBE, posix::CChildProcess::SStartParams(logging::general_section(),
                                                                      {"write-pid", pid_file}, true))) {
        io::read_line(*child_->GetIoDev(), first_line_);
    }
    const std::string& first_line() const { return first_line_; }
    pid_t pid() const { return child_->GetPid(); }
    const boost::shared_ptr<posix::CChildProcess>& child() const { return child_; }

private:
    boost::shared_ptr<posix::CChildProcess> child_;
    std::string first_line_;
};

class PidFile : public ::testing::Test {
protected:
    test_support::temp_folder_t folder_{"kavor pid file"};
    const std::string path_ = folder_.path() + "/kavortpx.pid";
};

TEST_F(PidFile, HoldsThePidLockedAndLeavesItEmpty) {
    const mode_t saved = umask(0);  // as under the daemon
    {
        boost::shared_ptr<lin::CPidFile> pid_file;
        lin::CreatePidFile(pid_file, path_);
        umask(saved);
        EXPECT_EQ(read_file(path_), std::to_string(getpid()) + "\n");
        EXPECT_EQ(mode_of(path_), 0644u);
        EXPECT_TRUE(lin::CLockFile(path_).TestLocked());

        probe_writer_t other(path_);
        EXPECT_EQ(other.first_line(), "locked: File [" + path_ + "] is locked.");
        EXPECT_EQ(other.child()->WaitForExit(), 3);
        EXPECT_EQ(read_file(path_), std::to_string(getpid()) + "\n");
    }
    EXPECT_EQ(read_file(path_), "");
    EXPECT_FALSE(lin::CLockFile(path_).TestLocked());
}

TEST_F(PidFile, ExistingWideFileEndsWith0644) {
    std::ofstream(path_) << "99999\n";
    ASSERT_EQ(chmod(path_.c_str(), 0666), 0);
    lin::CPidFile pid_file(path_);
    pid_file.WritePid();
    EXPECT_EQ(mode_of(path_), 0644u);
}

TEST_F(PidFile, ServicePidIsReadAsAStreamExtractionWould) {
    const struct {
        std::string content;
        pid_t pid;
    } good[] = {{"4242", 4242}, {"4242\n", 4242}, {" \n 4242 trailing", 4242}, {"+17\n", 17}};
    for (const auto& c : good) {
        SCOPED_TRACE(c.content);
        std::ofstream(path_, std::ios::trunc) << c.content;
        EXPECT_EQ(lin::GetServicePid(path_), c.pid);
    }
    for (const std::string bad : {"", "\n", "abc", "0\n", "-5\n", "99999999999\n"}) {
        SCOPED_TRACE(bad);
        std::ofstream(path_, std::ios::trunc) << bad;
        EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { lin::GetServicePid(path_); }),
                  "Unable to obtain service process ID.");
    }
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { lin::GetServicePid(folder_.path() + "/missing.pid"); }),
              "Service is not running.\nUnable to obtain service process ID.");
}

TEST_F(PidFile, StopSignalsTheHolderOfALockedFile) {
    probe_writer_t service(path_);
    ASSERT_EQ(service.first_line(), "written");
    EXPECT_EQ(lin::GetServicePid(path_), service.pid());
    lin::StopServiceProcessIfLocked(path_);
    EXPECT_EQ(what_of([&] { service.child()->WaitForExit(); }),
              "Child process has been terminated by signal [15].");
    // Its lock went with it; the id stays behind in the file.
    EXPECT_EQ(what_of<posix::errno_exc_t>([&] { lin::StopServiceProcess(path_); }),
              "No such process\nUnable to send SIGTERM signal to proxy service.");
}

TEST_F(PidFile, UnlockedFileNamingALiveProcessGetsNothing) {
    // A crashed owner's id, now used by another process (here: ourselves).
    std::ofstream(path_) << getpid() << "\n";
    EXPECT_EQ(what_of<posix::errno_exc_t>([&] { lin::StopServiceProcess(path_); }),
              "No such process\nUnable to send SIGTERM signal to proxy service.");
    EXPECT_EQ(what_of<posix::errno_exc_t>([&] { lin::InterruptServiceProcess(path_); }),
              "No such process\nUnable to send SIGINT signal to proxy service.");
    lin::StopServiceProcessIfLocked(path_);  // nothing
    try {
        lin::StopServiceProcess(path_);
    } catch (const posix::errno_exc_t& e) {
        EXPECT_EQ(e.get_error_code(), ESRCH);
    }
}

TEST_F(PidFile, NormallyStoppedServiceHasNoPidToSignal) {
    { lin::CPidFile(path_).WritePid(); }
    EXPECT_EQ(read_file(path_), "");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { lin::StopServiceProcess(path_); }),
              "Unable to obtain service process ID.");
}

}  // namespace
