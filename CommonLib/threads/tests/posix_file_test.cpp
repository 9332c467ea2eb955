#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include "CommonLib/files/retried_calls.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/posix_file.h"
#include "tests/support/temp_folder.h"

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

    test_support::TempFolder folder_{"posix_file"};
    const std::string dir_ = folder_.Path();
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
