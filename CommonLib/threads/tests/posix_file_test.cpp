/*
 * Checks the POSIX file class against real files in a temporary folder: how its factories open and
 * create, how it reads, writes, seeks and closes, and what it reports on failure. Most failures
 * are judged by errno and by the full text with its context lines. Asynchronous reads report to a
 * task object that keeps the outcome under a lock until the test thread picks it up. Cloning needs
 * a btrfs image and is skipped in part without one, and the workload counters are checked in a
 * process of their own.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/retried_calls.h"
#include "CommonLib/logging/workload_monitor.h"
#include "CommonLib/streams/async_task.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/posix_file.h"
#include "tests/support/btrfs_test_image.h"
#include "tests/support/fresh_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

class PosixFile : public ::testing::Test {
protected:
    // Runs f and returns the errno of the errno_exc_t it raised, or 0 if it raised nothing. In
    // that case the text is left untouched. Exceptions of other types pass through and fail the
    // test.
    template <typename F>
    static int ErrnoOf(F f, std::string* what = nullptr) {
        try {
            f();
        } catch (const posix::errno_exc_t& e) {
            if (what != nullptr) {
                *what = e.what();
            }
            return e.get_error_code();
        }
        return 0;
    }

    test_support::temp_folder_t folder_{"posix_file"};
    // Must stay below folder_, from which it is initialised.
    const std::string dir_ = folder_.path();
};

}  // namespace

TEST_F(PosixFile, OpenForReadOfAMissingFile) {
    const std::string path = dir_ + "/missing";
    std::string what;
    EXPECT_EQ(ErrnoOf([&] { posix::posix_file_t::OpenForRead(path); }, &what), ENOENT);
    EXPECT_EQ(what, "No such file or directory\nPOSIX: Failed to open file [" + path + "].");
    // A path that cannot be examined is answered with false, not with an exception.
    EXPECT_FALSE(posix::is_nfs_path(path.c_str()));
}

TEST_F(PosixFile, WriteReadSeekAndSize) {
    const std::string path = dir_ + "/f";
    const posix::posix_file_ptr_t file = posix::posix_file_t::CreateOrOpen(path, false, 0600);
    // Writing 0 bytes is accepted with a null pointer and adds nothing: the size checked below is
    // that of "hello" alone.
    file->write(0, nullptr);
    file->write(5, "hello");
    EXPECT_EQ(file->get_size(), 5u);
    EXPECT_EQ(file->set_pos(3), 3);
    char buffer[8] = {};
    // From position 3 of 5 bytes there are 2 left, so a request for 8 ends short with "lo". The
    // next read gives 0 for end of file.
    EXPECT_EQ(file->read(buffer, 8), 2u);
    EXPECT_EQ(std::string(buffer, 2), "lo");
    EXPECT_EQ(file->read(buffer, 8), 0u);
    EXPECT_EQ(file->read(buffer, 0), 0u);
    file->set_size(2);
    EXPECT_EQ(file->get_size(), 2u);
    // Truncation does not move the position: it stays at 5, now beyond the end of the 2-byte file.
    EXPECT_EQ(file->get_pos(), 5);
    file->flush();
    struct stat record {};
    ASSERT_EQ(::stat(path.c_str(), &record), 0);
    // The mode 0600 gives nothing to group and others, and a umask can only take bits away, so
    // this holds under any umask.
    EXPECT_EQ(record.st_mode & 0077, 0u);

    std::string what;
    // 7 is no valid move method. The text then shows the bare number, while a known method appears
    // by name, such as [SEEK_SET].
    EXPECT_EQ(ErrnoOf([&] { file->seek(0, 7); }, &what), EINVAL);
    EXPECT_EQ(what, "Invalid argument\nPOSIX: Seek operation has failed. File: [" + path +
                        "]. Distance to move: [0]. Move method: [7].");
}

// Dispositions as they behave here: 1 creates a file and fails with EEXIST if it is there, 16
// empties an existing file and fails with ENOENT if it is missing, and 4 creates the missing file
// at the end.
TEST_F(PosixFile, CreateFileDispositions) {
    const std::string path = dir_ + "/d";
    posix::file_open_params_t create_new;
    create_new.disposition = 1;
    create_new.access = 6;
    // The one byte written here gives the truncation below something to remove.
    posix::posix_file_t::CreateFile(path, create_new, 0600)->write(1, "x");
    EXPECT_EQ(ErrnoOf([&] { posix::posix_file_t::CreateFile(path, create_new); }), EEXIST);

    posix::file_open_params_t truncate_existing = create_new;
    truncate_existing.disposition = 16;
    EXPECT_EQ(ErrnoOf([&] { posix::posix_file_t::CreateFile(dir_ + "/none", truncate_existing); }), ENOENT);
    EXPECT_EQ(posix::posix_file_t::CreateFile(path, truncate_existing)->get_size(), 0u);

    // A symbolic link is refused with O_NOFOLLOW.
    const std::string link = dir_ + "/l";
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    posix::file_open_params_t no_follow;
    no_follow.disposition = 4;
    no_follow.access = 6;
    no_follow.flags = posix::posix_file_t::kFlagNoFollow;
    // With O_NOFOLLOW the kernel answers ELOOP when the last part of the path is a symbolic link,
    // even if its target exists, as it does here.
    EXPECT_EQ(ErrnoOf([&] { posix::posix_file_t::CreateFile(link, no_follow); }), ELOOP);

    // Copies the access, the disposition and the no-follow flag. The flag has no effect here, as
    // the new path is not a link.
    posix::file_open_params_t preallocated = no_follow;
    preallocated.initial_size = 4096;
    EXPECT_EQ(posix::posix_file_t::CreateFile(dir_ + "/p", preallocated)->get_size(), 4096u);
}

TEST_F(PosixFile, CloseThenDestroyClosesOnce) {
    int fd = -1;
    {
        const posix::posix_file_ptr_t file = posix::posix_file_t::CreateOrOpen(dir_ + "/c");
        fd = file->get_fd();
        file->close();
        // The stored number is given up at once, so later calls use -1 and fail with EBADF and
        // cannot touch a descriptor that has taken over the old number.
        EXPECT_EQ(file->get_fd(), -1);
        EXPECT_EQ(ErrnoOf([&] { file->write(1, "x"); }), EBADF);
        // A descriptor opened now may take the old number; the destructor must leave it alone.
        const int other = ::open(dir_.c_str(), O_RDONLY);
        // open returns the lowest free number, so the one just released comes straight back. The
        // assertion makes sure that the destructor really meets a reused number.
        ASSERT_EQ(other, fd);
    }
    // F_GETFD gives 0 for a descriptor that is open without close-on-exec, which is how the folder
    // was opened. A second close by the destructor would make it -1.
    EXPECT_EQ(::fcntl(fd, F_GETFD), 0);
    ::close(fd);
}

TEST_F(PosixFile, FactoriesOpenWithTheirFlagsAndFailureTexts) {
    const std::string missing = dir_ + "/missing";
    struct case_t {
        const char* name;
        std::function<void()> open;
        std::string text;
    };
    // Every factory that asks for write access shares this text, OpenForWrite included, though it
    // opens for writing only. The two that only read use the shorter text below.
    const std::string read_write =
        "No such file or directory\nPOSIX: Failed to open file [" + missing + "] for read/write access.";
    const std::string read = "No such file or directory\nPOSIX: Failed to open file [" + missing + "].";
    const case_t cases[] = {
        {"OpenForReadWrite", [&] { posix::posix_file_t::OpenForReadWrite(missing); }, read_write},
        {"OpenForWrite", [&] { posix::posix_file_t::OpenForWrite(missing); }, read_write},
        {"OpenDirect", [&] { posix::posix_file_t::OpenDirect(missing); }, read_write},
        {"OpenSync", [&] { posix::posix_file_t::OpenSync(missing); }, read_write},
        {"OpenForReadDirect", [&] { posix::posix_file_t::OpenForReadDirect(missing); }, read},
        {"Open read-only", [&] { posix::posix_file_t::Open(missing, true); }, read},
        {"Open read-write",
         [&] { posix::posix_file_t::Open(std::wstring(missing.begin(), missing.end()), false); }, read_write},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        std::string what;
        EXPECT_EQ(ErrnoOf(c.open, &what), ENOENT);
        EXPECT_EQ(what, c.text);
    }

    // The descriptor flags each factory leaves.
    const std::string path = dir_ + "/flags";
    // Three bytes, so the size check in the loop below would notice a factory that truncates.
    posix::posix_file_t::Create(path, 0, false)->write(3, "abc");
    struct flags_case_t {
        const char* name;
        std::function<posix::posix_file_ptr_t()> open;
        int access;
        int extra;
    };
    const flags_case_t flag_cases[] = {
        {"OpenForAppend", [&] { return posix::posix_file_t::OpenForAppend(path); }, O_RDWR, O_APPEND},
        {"OpenForReadWrite", [&] { return posix::posix_file_t::OpenForReadWrite(path); }, O_RDWR, 0},
        {"OpenForWrite", [&] { return posix::posix_file_t::OpenForWrite(path); }, O_WRONLY, 0},
        {"OpenForRead", [&] { return posix::posix_file_t::OpenForRead(path); }, O_RDONLY, 0},
        {"OpenSync", [&] { return posix::posix_file_t::OpenSync(path); }, O_RDWR, O_SYNC},
    };
    for (const flags_case_t& c : flag_cases) {
        SCOPED_TRACE(c.name);
        const posix::posix_file_ptr_t file = c.open();
        const int flags = ::fcntl(file->get_fd(), F_GETFL);
        // The access mode is a small number within the flags and not a bit of its own, and
        // O_RDONLY is 0, so it has to be masked out and compared as a whole.
        EXPECT_EQ(flags & O_ACCMODE, c.access);
        // O_SYNC consists of more than one bit on Linux, so all of them are compared; a test for
        // non-zero would accept O_DSYNC alone. For an extra of 0 this line holds trivially.
        EXPECT_EQ(flags & c.extra, c.extra);
        EXPECT_EQ(file->get_path(), path);
        EXPECT_EQ(file->get_size(), 3u);
    }
}

TEST_F(PosixFile, CreateKeepsOrTruncatesAndPreallocatesThenRewinds) {
    const std::string path = dir_ + "/c";
    {
        const posix::posix_file_ptr_t file = posix::posix_file_t::Create(path, 0, false);
        file->write(5, "hello");
    }
    // Without truncation Create opens what is there and keeps its 5 bytes. The same call with true
    // empties the file.
    EXPECT_EQ(posix::posix_file_t::Create(path, 0, false)->get_size(), 5u);
    const posix::posix_file_ptr_t truncated = posix::posix_file_t::Create(path, 0, true);
    EXPECT_EQ(truncated->get_size(), 0u);
    const posix::posix_file_ptr_t sized = posix::posix_file_t::Create(dir_ + "/s", 8192, false);
    EXPECT_EQ(sized->get_size(), 8192u);
    // Reserving the space must not leave the position at the end, or the first write would land at
    // 8192.
    EXPECT_EQ(sized->get_pos(), 0);
    const posix::posix_file_ptr_t direct = posix::posix_file_t::CreateDirect(dir_ + "/d", 4096, false);
    EXPECT_EQ(direct->get_size(), 4096u);
    EXPECT_EQ(direct->get_pos(), 0);
}

TEST_F(PosixFile, AppendedFileKnowsNoPosition) {
    // Without a known position a failed write cannot seek back, so appending files never retry.
    const std::string path = dir_ + "/a";
    posix::posix_file_t::Create(path, 0, false)->write(2, "ab");
    const posix::posix_file_ptr_t file = posix::posix_file_t::OpenForAppend(path);
    // No seek comes first: O_APPEND makes the kernel put these bytes after "ab".
    file->write(2, "cd");
    char buffer[4] = {};
    // A separately opened file starts at position 0, so this reads the whole content, whatever the
    // appending file's own position is.
    ASSERT_EQ(posix::posix_file_t::OpenForRead(path)->read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
}

TEST_F(PosixFile, FromDescriptorAdoptsAndClosesTheDescriptor) {
    const std::string path = dir_ + "/fd";
    const int fd = ::open(path.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    {
        // The file takes over the descriptor, so the test must not close it. The end of the scope
        // does.
        const posix::posix_file_ptr_t file = posix::posix_file_t::FromDescriptor(fd, path);
        file->write(1, "x");
        EXPECT_EQ(file->get_fd(), fd);
    }
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

// The texts contain the whole signature, spaces and parameter names included, so changing a
// declaration may mean changing these strings. The empty handle does no harm, as the function
// raises before it would need one.
TEST_F(PosixFile, SparseFunctionsAreNotImplemented) {
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>(
                  [&] { posix::posix_file_t::SparseFileCreate(util::str_t(dir_ + "/x"), 1); }),
              "[unimplemented] posix_file_ptr_t posix_file_t::SparseFileCreate( const util::str_t& path, "
              "stream_size_t zeroesSize )");
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>(
                  [&] { posix::posix_file_t::SparseFileSetZeroData(posix::posix_file_ptr_t(), 0, 1); }),
              "[unimplemented] void posix_file_t::SparseFileSetZeroData( posix_file_ptr_t handle, "
              "stream_pos_t offset, stream_size_t length )");
}

namespace {

// Records the outcome of an asynchronous read, from whichever thread tells it.
class recording_task_t : public io::IAsyncTask {
public:
    // The number of bytes goes into the text, so a test checks kind and amount with one
    // comparison, such as "complete 4".
    void OnComplete(uint64_t bytes) override { set("complete " + std::to_string(bytes)); }
    void OnError(const std::exception& error) override { set(std::string("error ") + error.what()); }
    // The outcome once told, "none" after 10 s.
    std::string wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition is checked under the lock before the first sleep, so an outcome told
        // before wait() is not missed, and a spurious wake-up goes back to sleep.
        told_.wait_for(lock, std::chrono::seconds(10), [&] { return result_ != "none"; });
        return result_;
    }

private:
    // Stores the outcome under the lock and notifies after releasing it, so the woken thread does
    // not run into a mutex that is still held. If told twice, the later outcome replaces the
    // earlier.
    void set(const std::string& result) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            result_ = result;
        }
        told_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable told_;
    std::string result_ = "none";  // guarded by mutex_
};

}  // namespace

TEST_F(PosixFile, ReadAsyncReportsToTheTaskNeverToTheCaller) {
    const std::string path = dir_ + "/async";
    posix::posix_file_t::Create(path, 0, true)->write(6, "abcdef");
    const posix::posix_file_ptr_t file = posix::posix_file_t::OpenForRead(path);
    char buffer[8] = {};
    const auto task = boost::make_shared<recording_task_t>();
    // Asks for 8 bytes at offset 2 of a 6-byte file. On this path a short read counts as success,
    // so the task hears of 4 bytes.
    file->read_async(buffer, 8, 2, task);
    EXPECT_EQ(task->wait(), "complete 4");
    // The buffer may be looked at only after wait(), since until then another thread may be
    // filling it.
    EXPECT_EQ(std::string(buffer, 4), "cdef");

    const auto failed = boost::make_shared<recording_task_t>();
    file->close();
    // The call itself returns normally on a closed file. The failure, met at the seek to the
    // offset, arrives through the task's OnError.
    file->read_async(buffer, 8, 0, failed);
    EXPECT_EQ(failed->wait(), "error Bad file descriptor\nPOSIX: Seek operation has failed. File: [" + path +
                                  "]. Distance to move: [0]. Move method: [SEEK_SET].");
}

TEST_F(PosixFile, ReadAsyncOfAnAsyncFileGoesThroughTheNativeReaderAndFallsBackWhenRefused) {
    const std::string path = dir_ + "/native";
    posix::posix_file_t::Create(path, 0, true)->write(6, "abcdef");
    // The last argument opens the file for asynchronous use, which sends read_async to the native
    // reader.
    const posix::posix_file_ptr_t file = posix::posix_file_t::OpenForRead(path, false, true);
    char buffer[8] = {};
    const auto task = boost::make_shared<recording_task_t>();
    file->read_async(buffer, 4, 2, task);
    EXPECT_EQ(task->wait(), "complete 4");
    EXPECT_EQ(std::string(buffer, 4), "cdef");
    // The reader completes only whole requests.
    const auto short_read = boost::make_shared<recording_task_t>();
    file->read_async(buffer, 8, 2, short_read);
    // The same offset with 8 bytes wanted and 4 there: an error here, where the file opened
    // without the asynchronous option completes with 4.
    EXPECT_EQ(short_read->wait(), "error Failed to complete aio read request. Read '4' bytes, wanted '8'");

    // A closed file's new reader cannot submit: the request is read synchronously instead.
    file->close();
    test_support::log_capture_t capture;
    const auto refused = boost::make_shared<recording_task_t>();
    file->read_async(buffer, 8, 0, refused);
    // The refused submission is told in the log only. The task hears the error of the synchronous
    // read that replaces it, which fails at its seek.
    EXPECT_EQ(refused->wait(), "error Bad file descriptor\nPOSIX: Seek operation has failed. File: [" + path +
                                   "]. Distance to move: [0]. Move method: [SEEK_SET].");
    EXPECT_NE(capture.bodies().find("         | ERR |Can't run async read. Falling back to sync read\n"
                                    "         | >>  |Bad file descriptor\n"
                                    "         | >>  |Can't run io_submit\n"),
              std::string::npos)
        << capture.bodies();
}

TEST_F(PosixFile, CloneRangeFromSharesTheSourceExtent) {
    // ext4 and tmpfs have no reflinks: the clone fails with the file system's errno.
    const posix::posix_file_ptr_t source = posix::posix_file_t::Create(dir_ + "/source", 0, true);
    const posix::posix_file_ptr_t target = posix::posix_file_t::Create(dir_ + "/target", 0, true);
    std::string content;
    // 65536 bytes are 16 blocks of 4096, as cloning works on whole blocks. The pattern repeats
    // every 26 bytes, which does not divide 4096, so neighbouring blocks differ and a shifted
    // clone would not compare equal.
    for (int i = 0; i < 65536; ++i) {
        content += static_cast<char>('a' + i % 26);
    }
    source->write(content.size(), content.data());
    // Which errno comes back depends on the file system, so any failure will do. The temporary
    // folder must lie on one without reflinks.
    EXPECT_NE(ErrnoOf([&] { target->CloneRangeFrom(0, *source, 0, 65536); }), 0);

    test_support::btrfs_test_image_t image;
    // The check above has already run at this point, so without a mounted image only the
    // successful clone is left out.
    if (!image.is_mounted()) {
        GTEST_SKIP() << image.skip_reason();
    }
    const posix::posix_file_ptr_t on_btrfs = posix::posix_file_t::Create(image.path() + "/source", 0, true);
    on_btrfs->write(content.size(), content.data());
    const posix::posix_file_ptr_t clone = posix::posix_file_t::Create(image.path() + "/clone", 0, true);
    // Fills the first block, so the clone starts at offset 4096 of the target, a block boundary
    // different from its source offset 0.
    clone->write(4096, std::string(4096, 't').data());
    clone->CloneRangeFrom(4096, *on_btrfs, 0, 65536);
    // One block of its own and the 65536 cloned bytes, 69632 in all: the clone extends the file
    // behind the first block.
    EXPECT_EQ(clone->get_size(), 4096u + 65536u);
    std::string read_back(65536, '\0');
    // Set explicitly, so the read does not depend on where the clone leaves the position.
    clone->set_pos(4096);
    EXPECT_EQ(clone->read(&read_back[0], 65536), 65536u);
    EXPECT_EQ(read_back, content);
}

// The counters are the process's, and a thread's last value counts at its next call: I/O of
// earlier tests in the same process would count here.
TEST_F(PosixFile, ReadsAndWritesCountAsWorkloadUnlessDisabled) {
    test_support::in_fresh_process([&] {
        const std::string path = dir_ + "/counted";
        workload::CWorkloadMonitor& monitor = workload::CWorkloadMonitor::Instance();
        for (const bool counted : {true, false}) {
            SCOPED_TRACE(counted);
            // Called for its effect: it takes away what has been counted so far, so the second
            // pass does not see the bytes of the first.
            monitor.GetFileIoStats();
            const posix::posix_file_ptr_t file = posix::posix_file_t::Create(path, 0, true);
            if (!counted) {
                // Must come before the first transfer, since counting is switched off for this
                // file object and not for the process.
                file->disable_workload_counting();
            }
            file->write(3, "abc");
            file->write(2, "de");
            file->set_pos(0);
            char buffer[8] = {};
            file->read(buffer, 3);
            // Asks for 3 bytes with 2 left. The read goes on to another call, which finds the end
            // of the file, and the start of that call makes the 2 bytes count.
            file->read(buffer, 3);
            // A value counts once the next call of its kind begins: the first write's 3 bytes, and
            // the 3 + 2 bytes of the reads before the one that met the end.
            const workload::CWorkloadMonitor::io_stats_t stats = monitor.GetFileIoStats();
            EXPECT_EQ(stats.write_bytes, counted ? 3u : 0u);
            EXPECT_EQ(stats.read_bytes, counted ? 5u : 0u);
        }
    });
}
