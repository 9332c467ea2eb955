// The POSIX file's answers to failing system calls, made to fail through the file layer's
// system-call table: EIO and errno 512 retries, a write that returns 0, O_DIRECT refused, a
// preallocation that fails everywhere.
#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/config/agent_options.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/retried_calls.h"
#include "CommonLib/files/system_calls.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/posix_file.h"
#include "tests/support/log_capture.h"
#include "tests/support/system_calls_override.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Scripted failures of read and write: each call takes the next errno from the front (0 makes
// the real call, -1 returns 0 bytes); an empty script makes real calls.
std::deque<int> g_script;
// One entry for each read or write attempt, scripted or real: the size gives the number of
// attempts, the gaps give the delay between them.
std::vector<clock_type::time_point> g_io_calls;
// Offsets of absolute seeks only, as these are what a retry uses to go back.
std::vector<off_t> g_seeks;
// The file system type that fstatfs reports. The default is the ext4 magic number, so a test must
// ask for NFS explicitly.
long g_fs_type = 0xEF53;

// Turns a step other than 0 into a call's result: -1 gives 0 bytes and leaves errno alone, while
// EIO gives -1 with errno set to EIO. Step 0 is dealt with by the callers and must not get here,
// as it would become a failure with errno 0.
ssize_t scripted_result(int step) {
    if (step == -1) {
        return 0;
    }
    errno = step;
    return -1;
}

// Notes the time before looking at the script, so calls that go through to the kernel are counted
// too. An empty script and an explicit 0 have the same effect.
int next_step() {
    g_io_calls.push_back(clock_type::now());
    if (g_script.empty()) {
        return 0;
    }
    const int step = g_script.front();
    g_script.pop_front();
    return step;
}

// The real call is taken from real_system_calls(), since the overridden table would lead straight
// back to this function.
ssize_t scripted_write(int fd, const void* data, size_t count) {
    const int step = next_step();
    return step == 0 ? posix::real_system_calls().write(fd, data, count) : scripted_result(step);
}

ssize_t scripted_read(int fd, void* buffer, size_t count) {
    const int step = next_step();
    return step == 0 ? posix::real_system_calls().read(fd, buffer, count) : scripted_result(step);
}

// Seeks relative to the end or to the current position are carried out but not recorded, so
// finding the end of a file leaves no entry.
off_t counted_lseek(int fd, off_t offset, int whence) {
    if (whence == SEEK_SET) {
        g_seeks.push_back(offset);
    }
    return posix::real_system_calls().lseek(fd, offset, whence);
}

// Gives the same answer for any descriptor, so the tests do not depend on where the temporary
// folder lies. The fields other than f_type are zeroed.
int fake_fstatfs(int, struct statfs* record) {
    *record = {};
    record->f_type = g_fs_type;
    return 0;
}

// Puts the fakes into the system-call table before each test. The script and the records are
// globals that outlive a test, so SetUp resets them as well.
class PosixFileFailures : public ::testing::Test {
protected:
    void SetUp() override {
        g_script.clear();
        g_io_calls.clear();
        g_seeks.clear();
        g_fs_type = 0xEF53;
        calls_->write = &scripted_write;
        calls_->read = &scripted_read;
        calls_->lseek = &counted_lseek;
        calls_->fstatfs = &fake_fstatfs;
    }
    // The options belong to one process-wide instance, so the retry counts a test has set are
    // replaced before the next test runs.
    void TearDown() override { SetOptions(0, 1); }

    void SetOptions(uint32_t write_retries, uint32_t restart_retries) {
        const std::string path = folder_.path() + "/KavorAgentConfig";
        // The stream is a temporary, destroyed at the end of this statement. The text is therefore
        // flushed and the file closed before LoadFrom reads it.
        std::ofstream(path) << "PosixFileWriteRetryCount = " << write_retries
                            << "\nPosixFileRetryCountOnErrorRestartSys = " << restart_retries << "\n";
        CAgentOptions::Instance().LoadFrom(path);
    }

    // A file holding "abc", positioned at its end.
    posix::posix_file_ptr_t MakeFile(bool append = false) {
        // This write passes through the fake too, so the script must be empty here. Tests fill it
        // only after MakeFile has returned.
        posix::posix_file_t::Create(path_, 0, true)->write(3, "abc");
        g_io_calls.clear();
        const posix::posix_file_ptr_t file =
            append ? posix::posix_file_t::OpenForAppend(path_) : posix::posix_file_t::OpenForReadWrite(path_);
        if (!append) {
            // Gives the file a known position, 3, to which a retry can seek back. An appending
            // file is left without one.
            file->set_pos_from_end(0);
        }
        // Drops the seeks made while opening and positioning, so that those left over belong to
        // retries.
        g_seeks.clear();
        return file;
    }

    // Reads through a separate stream, so neither the file class nor the fakes affect the result.
    std::string Content() const {
        std::ifstream in(path_);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    test_support::temp_folder_t folder_{"posix file failures"};
    // Must stay below folder_, from which it is initialised.
    const std::string path_ = folder_.path() + "/data";
    test_support::system_calls_override_t calls_;
};

std::string WriteFailure(const std::string& path, int error) {
    return posix::get_errno_text(error) + "\nPOSIX: Failed to write data to the file [" + path + "].";
}

}  // namespace

// With n retries a write is tried at most n + 1 times. For 2 retries, three EIO use up all 3 calls
// and the write fails, while after two EIO the third call is real and succeeds.
TEST_F(PosixFileFailures, WriteRetriesEioAfterSeekingBackToTheKnownPosition) {
    struct case_t {
        uint32_t retries;
        std::deque<int> script;
        bool fails;
        size_t calls;
    };
    const case_t cases[] = {
        {0, {EIO}, true, 1},
        {2, {EIO, EIO, EIO}, true, 3},
        {2, {EIO, EIO}, false, 3},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(std::to_string(c.retries) + " retries, " + std::to_string(c.script.size()) +
                     " failures");
        SetOptions(c.retries, 1);
        const posix::posix_file_ptr_t file = MakeFile();
        g_script = c.script;
        const std::string what = test_support::what_of([&] { file->write(2, "de"); });
        EXPECT_EQ(what, c.fails ? WriteFailure(path_, EIO) : "<nothing thrown>");
        ASSERT_EQ(g_io_calls.size(), c.calls);
        // One seek to offset 3 precedes each repeated call: 3 calls give {3, 3}, a single call
        // gives none.
        EXPECT_EQ(g_seeks, std::vector<off_t>(c.calls - 1, 3));
        for (size_t i = 1; i < g_io_calls.size(); ++i) {
            // Only a lower bound is checked, so a slow machine cannot make this fail.
            EXPECT_GE(g_io_calls[i] - g_io_calls[i - 1], std::chrono::milliseconds(300));
        }
        // Scripted failures do not reach the kernel, so a write that fails for good leaves the old
        // content.
        EXPECT_EQ(Content(), c.fails ? "abc" : "abcde");
        if (c.fails) {
            // The position is unknown after a failed write: the next EIO fails at once.
            g_script = {EIO};
            g_io_calls.clear();
            // This also holds in the case with 2 retries configured, so it is the lost position
            // that stops the retry and not the count.
            EXPECT_EQ(test_support::what_of([&] { file->write(1, "f"); }), WriteFailure(path_, EIO));
            EXPECT_EQ(g_io_calls.size(), 1u);
        }
    }
}

// A retry takes both NFS and a known position. The appending write on NFS has no position and
// fails after one call, like the ext4 cases; the others make 2 calls, the scripted failure and a
// real one.
TEST_F(PosixFileFailures, RestartErrorIsRetriedOnlyOnNfs) {
    struct case_t {
        const char* name;
        long fs_type;
        bool append;
        bool read;
        size_t calls;
        bool fails;
    };
    const case_t cases[] = {
        {"write on NFS", posix::kNfsSuperMagic, false, false, 2, false},
        {"write on ext4", 0xEF53, false, false, 1, true},
        {"appending write on NFS", posix::kNfsSuperMagic, true, false, 1, true},
        {"read on NFS", posix::kNfsSuperMagic, false, true, 2, false},
        {"read on ext4", 0xEF53, false, true, 1, true},
    };
    SetOptions(2, 1);
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the file is opened, so it applies whether the type is looked up at the open
        // or at the failure.
        g_fs_type = c.fs_type;
        const posix::posix_file_ptr_t file = MakeFile(c.append);
        g_script = {posix::kErrorRestartSys};
        char buffer[3] = {};
        const std::string what = test_support::what_of<posix::errno_exc_t>([&] {
            if (c.read) {
                file->set_pos(0);
                // set_pos(0) records a seek of its own. Without this the list would be {0, 0} and
                // not the single 0 of the retry.
                g_seeks.clear();
                EXPECT_EQ(file->read(buffer, 3), 3u);
            } else {
                file->write(1, "d");
            }
        });
        EXPECT_EQ(g_io_calls.size(), c.calls);
        EXPECT_EQ(what == "<nothing thrown>", !c.fails) << what;
        if (!c.fails) {
            EXPECT_EQ(g_seeks, std::vector<off_t>(1, c.read ? 0 : 3));
        }
    }
}

// Two retries are configured and the position is known, yet there is one call: the EIO retry count
// applies to writes alone.
TEST_F(PosixFileFailures, ReadNeverRetriesEio) {
    SetOptions(2, 1);
    const posix::posix_file_ptr_t file = MakeFile();
    file->set_pos(1);
    g_script = {EIO};
    test_support::log_capture_t capture;
    char buffer[4] = {};
    EXPECT_EQ(test_support::what_of<posix::errno_exc_t>([&] { file->read(buffer, 4); }),
              posix::get_errno_text(EIO) + "\nPOSIX: Failed to read data from the file [" + path_ + "].");
    EXPECT_EQ(g_io_calls.size(), 1u);
    EXPECT_EQ(capture.bodies(),
              "         | ERR |POSIX: Failed to read data. Offset [1]. Required size [4].\n");
}

// A write that returns 0 sets no errno, so it is raised as a runtime_exc_t with its own text and
// not as an errno_exc_t.
TEST_F(PosixFileFailures, WriteThatReturnsZeroIsLoggedWithTheStackAndRaised) {
    const posix::posix_file_ptr_t file = MakeFile();
    g_script = {-1};
    test_support::log_capture_t capture;
    const std::string text = "POSIX: write returned 0. File: [" + path_ + "].";
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { file->write(1, "d"); }), text);
    const std::string bodies = capture.bodies();
    const std::string first = "         | ERR |" + text + "\n";
    // Stack addresses differ between runs, so only the first line is compared exactly. After it,
    // the start of the first stack frame is searched for.
    ASSERT_EQ(bodies.compare(0, first.size(), first), 0) << bodies;
    EXPECT_NE(bodies.find("| [ 0] Return address: [0x", first.size()), std::string::npos) << bodies;
    // The position is unknown now: EIO is not retried.
    SetOptions(2, 1);
    g_script = {EIO};
    g_io_calls.clear();
    EXPECT_EQ(test_support::what_of([&] { file->write(1, "d"); }), WriteFailure(path_, EIO));
    EXPECT_EQ(g_io_calls.size(), 1u);
}

TEST_F(PosixFileFailures, RefusedDirectIoOpensWithoutIt) {
    // Refuses only opens that ask for O_DIRECT, with EINVAL as a file system without direct I/O
    // would. The second attempt, without the flag, reaches the real open.
    calls_->open = [](const char* path, int flags, mode_t mode) {
        if ((flags & O_DIRECT) != 0) {
            errno = EINVAL;
            return -1;
        }
        return posix::real_system_calls().open(path, flags, mode);
    };
    posix::posix_file_t::Create(path_, 0, true);
    test_support::log_capture_t capture;
    const posix::posix_file_ptr_t file = posix::posix_file_t::OpenDirect(path_);
    // The file reports what it got, not what was asked for, and the descriptor's own flags confirm
    // it.
    EXPECT_FALSE(file->is_direct());
    EXPECT_EQ(::fcntl(file->get_fd(), F_GETFL) & O_DIRECT, 0);
    EXPECT_EQ(capture.bodies(),
              "         | WARN|Failed to open file " + path_ + " with O_DIRECT flag, retry without\n");

    // Accepted, it stays.
    calls_->open = posix::real_system_calls().open;
    // Needs a temporary folder whose file system accepts O_DIRECT.
    EXPECT_TRUE(posix::posix_file_t::OpenDirect(path_)->is_direct());
}

// Both ways to reserve space fail, and Create still returns an open, empty file at position 0
// without raising. The failure is told only in the log, with the errno of ftruncate; the ENOTTY of
// the ioctl leaves no line there.
TEST_F(PosixFileFailures, PreallocationFailingEverywhereStillGivesTheFile) {
    calls_->ioctl = [](int, unsigned long, void*) {
        errno = ENOTTY;
        return -1;
    };
    calls_->ftruncate = [](int, off_t) {
        errno = EFBIG;
        return -1;
    };
    test_support::log_capture_t capture;
    const posix::posix_file_ptr_t file = posix::posix_file_t::Create(path_, 4096, true);
    EXPECT_EQ(file->get_size(), 0u);
    EXPECT_EQ(file->get_pos(), 0);
    EXPECT_EQ(capture.bodies(), "         | Preallocating [4,096] bytes for the file [" + path_ +
                                    "]. Failed.\n"
                                    "         | ERR |Unable to preallocate [4,096] bytes for the file [" +
                                    path_ + "].\n         | ERR |" + posix::get_errno_text(EFBIG) +
                                    "\n         | >>  |ftruncate64() has failed.\n");
}
