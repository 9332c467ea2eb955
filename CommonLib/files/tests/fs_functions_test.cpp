#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "CommonLib/config/common_lib_ctx.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/files_access_permissions.h"
#include "CommonLib/files/fs_functions.h"
#include "CommonLib/text/text_encoding.h"
#include "CommonLib/threads/errno_exc.h"
#include "tests/support/btrfs_test_image.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

namespace bfs = boost::filesystem;

using test_support::mode_of;
using test_support::read_file;
using test_support::write_file;

class FsFunctions : public ::testing::Test {
protected:
    std::string at(const std::string& name) const { return folder_.path() + "/" + name; }

    test_support::temp_folder_t folder_{"kavor fs 'functions'"};
};

// Records every path handed to the access check and refuses one of them.
class RecordingPolicy : public security::IFilesAccessPermissions {
public:
    explicit RecordingPolicy(std::string refused) : refused_(std::move(refused)) {}
    void CheckAccess(const util::str_t& path) override {
        checked.push_back(path.GetUtf8Copy());
        if (path.GetUtf8() == refused_) {
            throw exc::runtime_exc_t(std::string("Access denied by policy"));
        }
    }
    std::vector<std::string> checked;

private:
    std::string refused_;
};

class PolicyScope {
public:
    explicit PolicyScope(const std::string& refused) : policy(boost::make_shared<RecordingPolicy>(refused)) {
        CCommonLibCtx::Instance()->SetFilesAccessPermissions(policy);
    }
    ~PolicyScope() {
        CCommonLibCtx::Instance()->SetFilesAccessPermissions(
            boost::make_shared<security::CUnrestrictedFilesAccessPermissions>());
    }
    boost::shared_ptr<RecordingPolicy> policy;
};

}  // namespace

TEST_F(FsFunctions, DanglingLinkExistsOnlyAsALink) {
    ASSERT_TRUE(util::fs_create_symlink(at("dangling"), at("nowhere")));
    EXPECT_FALSE(util::fs_path_exists(at("dangling")));
    EXPECT_FALSE(util::fs_path_exists(util::utf8_to_wide(at("dangling"))));
    EXPECT_TRUE(util::fs_lexists(at("dangling")));
    EXPECT_FALSE(util::fs_exists(at("dangling")));
    EXPECT_FALSE(util::fs_exists(at("missing")));
}

TEST_F(FsFunctions, PathBelowAFileIsAnErrorForStatButMissingForExists) {
    write_file(at("file"), "x");
    const std::string child = at("file/child");
    try {
        util::fs_path_exists(child);
        FAIL() << "no exception";
    } catch (const posix::errno_exc_t& e) {
        EXPECT_EQ(e.get_error_code(), ENOTDIR);
        EXPECT_EQ(std::string(e.what()), posix::get_errno_text(ENOTDIR) +
                                             "\nFailed to get file system object info: '" + child + "'");
    }
    EXPECT_EQ(test_support::what_of<posix::errno_exc_t>([&] { util::fs_lexists(child); }),
              posix::get_errno_text(ENOTDIR) + "\nFailed to get file system object info: '" + child + "'");
    EXPECT_FALSE(util::fs_exists(child));
}

TEST_F(FsFunctions, ShortStatDescribesTheObjectItself) {
    write_file(at("file"), "12345");
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    util::fs_create_symlink(at("link"), at("file"));
    struct Case {
        const char* name;
        int64_t size;
        bool is_file, is_dir, is_symlink, is_other, is_fifo;
    } cases[] = {
        {"file", 5, true, false, false, false, false},
        {"link", static_cast<int64_t>(at("file").size()), false, false, true, false, false},
        {"fifo", 0, false, false, false, true, true},
        {".", -1, false, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        util::file_short_stat_t record;
        ASSERT_TRUE(util::fs_short_stat(at(c.name), &record));
        if (c.size >= 0) {
            EXPECT_EQ(record.size, c.size);
        }
        EXPECT_EQ(record.is_file, c.is_file);
        EXPECT_EQ(record.is_dir, c.is_dir);
        EXPECT_EQ(record.is_symlink, c.is_symlink);
        EXPECT_EQ(record.is_other, c.is_other);
        EXPECT_EQ(record.is_fifo, c.is_fifo);
        EXPECT_FALSE(record.is_socket);
    }

    util::file_short_stat_t untouched;
    untouched.size = 77;
    untouched.is_other = true;
    EXPECT_FALSE(util::fs_short_stat(util::utf8_to_wide(at("missing")), &untouched));
    EXPECT_EQ(untouched.size, 77);
    EXPECT_TRUE(untouched.is_other);

    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { util::fs_short_stat(at("file"), nullptr); }),
              "util::fs_short_stat(): Incorrect parameter <file_short_stat_t* _stat == nullptr> was given");
}

TEST_F(FsFunctions, DeviceIdOfAMissingPathIsAnError) {
    write_file(at("file"), "x");
    EXPECT_TRUE(util::fs_is_same_device(at("file"), folder_.path()));
    EXPECT_FALSE(util::fs_is_same_device(at("file"), "/proc"));
    EXPECT_EQ(
        test_support::what_of<posix::errno_exc_t>([&] { util::fs_get_device_id(at("missing")); }),
        posix::get_errno_text(ENOENT) + "\nProblem with getting statistics on file: '" + at("missing") + "'");
}

TEST_F(FsFunctions, ParentExistsLooksAtTheDirectoryPart) {
    write_file(at("file"), "x");
    EXPECT_FALSE(util::fs_parent_exists("name"));
    EXPECT_TRUE(util::fs_parent_exists(at("file")));
    EXPECT_TRUE(util::fs_parent_exists(util::utf8_to_wide(at("not yet"))));
    EXPECT_FALSE(util::fs_parent_exists(at("missing/file")));
}

TEST_F(FsFunctions, SizesOfFilesAndFreeSpace) {
    write_file(at("file"), std::string(3000, 'x'));
    EXPECT_EQ(util::fs_get_file_size(at("file")), 3000u);
    EXPECT_THROW(util::fs_get_file_size(at("missing")), bfs::filesystem_error);
    // Other processes write to the same disk, so only the bounds are fixed.
    const uint64_t available = util::fs_get_available_space(at("file"));
    EXPECT_GT(available, 0u);
    EXPECT_LE(available, bfs::space(folder_.path()).capacity);
    EXPECT_THROW(util::fs_get_available_space(at("missing/file")), bfs::filesystem_error);
}

TEST_F(FsFunctions, CopyRefusesAnExistingTargetUnlessOverwriting) {
    write_file(at("source"), "new content");
    ASSERT_EQ(::chmod(at("source").c_str(), 0672), 0);
    write_file(at("target"), "old");
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>(
                  [&] { util::fs_copy_file(at("source"), at("target"), false); }),
              "Destination file already exists");
    EXPECT_EQ(read_file(at("target")), "old");

    util::fs_copy_file(at("source"), at("target"), true);
    EXPECT_EQ(read_file(at("target")), "new content");
    EXPECT_EQ(mode_of(at("target")), 0672u);

    // A link at the target goes, the file it points to stays.
    write_file(at("kept"), "kept");
    util::fs_create_symlink(at("link"), at("kept"));
    util::fs_copy_file(util::utf8_to_wide(at("source")), util::utf8_to_wide(at("link")), true);
    EXPECT_EQ(read_file(at("kept")), "kept");
    EXPECT_EQ(read_file(at("link")), "new content");
    EXPECT_FALSE(bfs::is_symlink(at("link")));
}

TEST_F(FsFunctions, RenameReplacesTheTarget) {
    write_file(at("a"), "a");
    write_file(at("b"), "b");
    util::fs_file_rename(at("a"), at("b"));
    EXPECT_FALSE(util::fs_exists(at("a")));
    EXPECT_EQ(read_file(at("b")), "a");
    EXPECT_THROW(util::fs_file_rename(at("missing"), at("b")), bfs::filesystem_error);
}

TEST_F(FsFunctions, DeleteRemovesFilesAndLinksButNotTheirTargets) {
    write_file(at("file"), "x");
    util::fs_create_symlink(at("link"), at("file"));
    util::fs_delete_file(at("link"));
    EXPECT_TRUE(util::fs_exists(at("file")));
    util::fs_delete_file(util::utf8_to_wide(at("file")));
    EXPECT_FALSE(util::fs_lexists(at("file")));
    util::fs_delete_file(at("file"));  // missing: no error
}

TEST_F(FsFunctions, SymbolicLinkCreationAndRemoval) {
    util::fs_create_symlink(at("link"), "target");
    EXPECT_EQ(
        test_support::what_of<posix::errno_exc_t>([&] { util::fs_create_symlink(at("link"), "other"); }),
        posix::get_errno_text(EEXIST) + "\nFailed to create symbolic link.");
    util::fs_remove_symlink(at("link"));
    EXPECT_FALSE(util::fs_lexists(at("link")));
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { util::fs_remove_symlink(at("link")); }),
              "Failed to remove symlink: Symlink does not found by path '" + at("link") + "'");
    bfs::create_directory(at("dir"));
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { util::fs_remove_symlink(at("dir")); }),
              "Failed to remove symlink");
}

TEST_F(FsFunctions, EmptyFileIsCreatedOrCut) {
    util::fs_create_empty_file(at("new"));
    EXPECT_EQ(read_file(at("new")), "");
    write_file(at("full"), "content");
    util::fs_create_empty_file(util::utf8_to_wide(at("full")));
    EXPECT_EQ(read_file(at("full")), "");

    const posix::posix_file_ptr_t opened = util::fs_open_file(util::utf8_to_wide(at("opened")));
    opened->write(3, "abc");
    opened->close();
    EXPECT_EQ(read_file(at("opened")), "abc");
}

TEST_F(FsFunctions, RemoveTreeRemovesLinksNotWhatTheyPointTo) {
    test_support::temp_folder_t outside("kavor fs outside");
    write_file(outside.path() + "/precious", "keep");
    bfs::create_directories(at("tree/sub/deeper"));
    write_file(at("tree/sub/deeper/file"), "x");
    write_file(at("tree/file"), "x");
    util::fs_create_symlink(at("tree/sub/to outside"), outside.path());
    util::fs_create_symlink(at("tree/dangling"), at("nowhere"));

    util::fs_remove_tree(at("tree"));
    EXPECT_FALSE(util::fs_lexists(at("tree")));
    EXPECT_EQ(read_file(outside.path() + "/precious"), "keep");
    EXPECT_THROW(util::fs_remove_tree(at("tree")), bfs::filesystem_error);
    EXPECT_THROW(util::fs_remove_tree(at("tree"), true), bfs::filesystem_error);
}

namespace {

// Makes `path` immutable for the test's life (root only, on a file system with inode flags).
// The flag is cleared through a descriptor of the test's own, whatever the path form under test
// does.
class ImmutableEntry {
public:
    explicit ImmutableEntry(const std::string& path) : path_(path) {
        util::fs_set_immutable_strict(path_, true);
    }
    ~ImmutableEntry() {
        try {
            util::fs_set_immutable_strict(*posix::posix_file_t::OpenForRead(path_), false);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "cannot clear IMMUTABLE of " << path_ << ": " << e.what();
        }
    }

private:
    std::string path_;
};

}  // namespace

TEST_F(FsFunctions, RemoveTreeStopsAtTheFirstFailureOrKeepsGoing) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making a file immutable needs root";
    }
    bfs::create_directories(at("tree/sub"));
    write_file(at("tree/sub/stuck"), "x");
    write_file(at("tree/sub/other"), "x");
    write_file(at("tree/file"), "x");
    ImmutableEntry stuck(at("tree/sub/stuck"));

    try {
        util::fs_remove_tree(at("tree"));
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("Failed to remove [" + at("tree/sub/stuck") + "]\nFailed to remove [" +
                            at("tree/sub") + "]"),
                  std::string::npos)
            << what;
    }
    EXPECT_TRUE(util::fs_exists(at("tree/sub/stuck")));

    write_file(at("tree/sub/other"), "x");
    util::fs_remove_tree(at("tree"), true);
    EXPECT_TRUE(util::fs_exists(at("tree/sub/stuck")));
    EXPECT_FALSE(util::fs_lexists(at("tree/sub/other")));
    EXPECT_FALSE(util::fs_lexists(at("tree/file")));

    util::fs_remove_tree(at("tree"), false);  // the stuck entry keeps its folders, quietly
    EXPECT_TRUE(util::fs_exists(at("tree/sub/stuck")));
}

TEST_F(FsFunctions, InodeFlagsChangeOnTheOpenFile) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "setting IMMUTABLE needs root";
    }
    write_file(at("file"), "x");
    {
        ImmutableEntry immutable(at("file"));
        EXPECT_EQ(::unlink(at("file").c_str()), -1);
        EXPECT_EQ(errno, EPERM);
        // The path form opens read-only, so it clears the flag although the file cannot be
        // opened for writing.
        util::fs_set_immutable_strict(at("file"), false);
        const int fd = ::open(at("file").c_str(), O_WRONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << std::strerror(errno);
        if (fd >= 0) {
            ::close(fd);
        }
    }
    EXPECT_EQ(::unlink(at("file").c_str()), 0);
    EXPECT_EQ(
        test_support::what_of<posix::errno_exc_t>([&] { util::fs_set_immutable_strict(at("file"), false); }),
        posix::get_errno_text(ENOENT) + "\nPOSIX: Failed to open file [" + at("file") + "].");

    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    const posix::posix_file_ptr_t fifo = posix::posix_file_t::OpenForReadWrite(at("fifo"));
    EXPECT_EQ(
        test_support::what_of<posix::errno_exc_t>([&] { util::fs_set_nocow_strict(*fifo, true); }),
        posix::get_errno_text(ENOTTY) + "\nPOSIX: Failed to get file flags. File: [" + at("fifo") + "].");
}

TEST(FsFunctionsOnBtrfs, NoCowIsSetOnAnEmptyFile) {
    test_support::btrfs_test_image_t image;
    if (!image.is_mounted()) {
        GTEST_SKIP() << image.skip_reason();
    }
    const std::string path = image.path() + "/file";
    util::fs_create_empty_file(path);
    util::fs_set_nocow_strict(path, true);
    const posix::posix_file_ptr_t file = posix::posix_file_t::OpenForReadWrite(path);
    uint32_t flags = 0;
    ASSERT_EQ(::ioctl(file->get_fd(), FS_IOC_GETFLAGS, &flags), 0);
    EXPECT_NE(flags & util::kInodeFlagNoCow, 0u);
    util::fs_set_nocow_strict(*file, false);
    ASSERT_EQ(::ioctl(file->get_fd(), FS_IOC_GETFLAGS, &flags), 0);
    EXPECT_EQ(flags & util::kInodeFlagNoCow, 0u);
}

TEST(FsTempDir, ComesFromTmpdirWithAFinalSlash) {
    const char* saved = std::getenv("TMPDIR");
    const std::string saved_value = saved != nullptr ? saved : "";
    struct Case {
        const char* tmpdir;  // null: unset
        const wchar_t* expected;
    } cases[] = {
        {"/var/tmp", L"/var/tmp/"}, {"/var/tmp/", L"/var/tmp/"},      {"", L"/tmp/"},
        {nullptr, L"/tmp/"},        {"/t\xc3\xa4mp", L"/t\u00e4mp/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpdir != nullptr ? c.tmpdir : "(unset)");
        if (c.tmpdir != nullptr) {
            ::setenv("TMPDIR", c.tmpdir, 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        EXPECT_EQ(util::fs_get_temp_dir(), c.expected);
    }
    if (saved != nullptr) {
        ::setenv("TMPDIR", saved_value.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}

TEST(FsBootSector, RecognisesTheNtfsOemId) {
    const std::string ntfs = std::string("\xEB\x52\x90", 3) + "NTFS    " + std::string(501, '\0');
    EXPECT_TRUE(util::fs_is_ntfs_boot_sector(ntfs.data(), ntfs.size()));
    EXPECT_TRUE(util::fs_is_ntfs_boot_sector(ntfs.data(), 11));
    EXPECT_FALSE(util::fs_is_ntfs_boot_sector(ntfs.data(), 10));
    const std::string fat = std::string("\xEB\x3C\x90", 3) + "MSDOS5.0" + std::string(10, '\0');
    EXPECT_FALSE(util::fs_is_ntfs_boot_sector(fat.data(), fat.size()));
    EXPECT_EQ(util::fs_get_boot_sector_oem_id(ntfs.data(), ntfs.size()), 0x202020205346544Eull);
    EXPECT_EQ(util::fs_get_boot_sector_oem_id(ntfs.data(), 10), 0u);
}

TEST_F(FsFunctions, EveryPathPassesTheAccessCheckFirst) {
    write_file(at("a"), "a");
    write_file(at("b"), "b");
    struct Case {
        const char* name;
        std::function<void()> call;
        std::vector<std::string> checked;
    } cases[] = {
        {"rename", [&] { util::fs_file_rename(at("a"), at("b")); }, {at("b"), at("a")}},
        {"copy", [&] { util::fs_copy_file(at("a"), at("b"), true); }, {at("a"), at("b")}},
        {"symlink", [&] { util::fs_create_symlink(at("a"), at("b")); }, {at("a"), at("b")}},
        {"delete", [&] { util::fs_delete_file(at("b")); }, {at("b")}},
        {"exists", [&] { util::fs_exists(at("a")); }, {at("a")}},
        {"path exists (wide)", [&] { util::fs_path_exists(util::utf8_to_wide(at("a"))); }, {at("a")}},
        {"parent exists", [&] { util::fs_parent_exists(at("a")); }, {at("a"), folder_.path()}},
        {"empty file", [&] { util::fs_create_empty_file(at("a")); }, {at("a")}},
        {"check access", [&] { util::fs_check_access(util::utf8_to_wide(at("a"))); }, {at("a")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The last path checked is refused: the operation ends there, so nothing happened.
            PolicyScope scope(c.checked.back());
            const std::string a_before = read_file(at("a"));
            EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>(c.call), "Access denied by policy");
            EXPECT_EQ(scope.policy->checked, c.checked);
            EXPECT_EQ(read_file(at("a")), a_before);
            EXPECT_TRUE(bfs::exists(at("b")));
        }
    }
}
