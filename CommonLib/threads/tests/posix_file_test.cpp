#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/retried_calls.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/posix_file.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

class PosixFile : public ::testing::Test {
protected:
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
    const std::string dir_ = folder_.path();
};

}  // namespace

TEST_F(PosixFile, OpenForReadOfAMissingFile) {
    const std::string path = dir_ + "/missing";
    std::string what;
    EXPECT_EQ(ErrnoOf([&] { posix::posix_file_t::OpenForRead(path); }, &what), ENOENT);
    EXPECT_EQ(what, "No such file or directory\nPOSIX: Failed to open file [" + path + "].");
    EXPECT_FALSE(posix::is_nfs_path(path.c_str()));
}

TEST_F(PosixFile, WriteReadSeekAndSize) {
    const std::string path = dir_ + "/f";
    const posix::posix_file_ptr_t file = posix::posix_file_t::CreateOrOpen(path, false, 0600);
    file->write(0, nullptr);
    file->write(5, "hello");
    EXPECT_EQ(file->get_size(), 5u);
    EXPECT_EQ(file->set_pos(3), 3);
    char buffer[8] = {};
    EXPECT_EQ(file->read(buffer, 8), 2u);
    EXPECT_EQ(std::string(buffer, 2), "lo");
    EXPECT_EQ(file->read(buffer, 8), 0u);
    EXPECT_EQ(file->read(buffer, 0), 0u);
    file->set_size(2);
    EXPECT_EQ(file->get_size(), 2u);
    EXPECT_EQ(file->get_pos(), 5);
    file->flush();
    struct stat record {};
    ASSERT_EQ(::stat(path.c_str(), &record), 0);
    EXPECT_EQ(record.st_mode & 0077, 0u);

    std::string what;
    EXPECT_EQ(ErrnoOf([&] { file->seek(0, 7); }, &what), EINVAL);
    EXPECT_EQ(what, "Invalid argument\nPOSIX: Seek operation has failed. File: [" + path +
                        "]. Distance to move: [0]. Move method: [7].");
}

TEST_F(PosixFile, CreateFileDispositions) {
    const std::string path = dir_ + "/d";
    posix::file_open_params_t create_new;
    create_new.disposition = 1;
    create_new.access = 6;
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
    EXPECT_EQ(ErrnoOf([&] { posix::posix_file_t::CreateFile(link, no_follow); }), ELOOP);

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
        EXPECT_EQ(file->get_fd(), -1);
        EXPECT_EQ(ErrnoOf([&] { file->write(1, "x"); }), EBADF);
        // A descriptor opened now may take the old number; the destructor must leave it alone.
        const int other = ::open(dir_.c_str(), O_RDONLY);
        ASSERT_EQ(other, fd);
    }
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
        EXPECT_EQ(flags & O_ACCMODE, c.access);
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
    EXPECT_EQ(posix::posix_file_t::Create(path, 0, false)->get_size(), 5u);
    const posix::posix_file_ptr_t truncated = posix::posix_file_t::Create(path, 0, true);
    EXPECT_EQ(truncated->get_size(), 0u);
    const posix::posix_file_ptr_t sized = posix::posix_file_t::Create(dir_ + "/s", 8192, false);
    EXPECT_EQ(sized->get_size(), 8192u);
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
    file->write(2, "cd");
    char buffer[4] = {};
    ASSERT_EQ(posix::posix_file_t::OpenForRead(path)->read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
}

TEST_F(PosixFile, FromDescriptorAdoptsAndClosesTheDescriptor) {
    const std::string path = dir_ + "/fd";
    const int fd = ::open(path.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    {
        const posix::posix_file_ptr_t file = posix::posix_file_t::FromDescriptor(fd, path);
        file->write(1, "x");
        EXPECT_EQ(file->get_fd(), fd);
    }
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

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
