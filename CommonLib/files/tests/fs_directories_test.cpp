#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/fs_directories.h"
#include "CommonLib/files/tests/path_fixture.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/posix_file.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

namespace fs = boost::filesystem;

using test_support::mode_of;
using test_support::umask_guard_t;
using test_support::write_file;
using FsDirectories = test_support::PathFixture;

}  // namespace

TEST_F(FsDirectories, CreateDirectoriesMakesTheChainUpToTheLastSeparator) {
    umask_guard_t mask(022);
    util::fs_create_directories(at("x/y/file.txt"));
    EXPECT_TRUE(fs::is_directory(at("x/y")));
    EXPECT_FALSE(fs::exists(at("x/y/file.txt")));
    EXPECT_EQ(mode_of(at("x")), 0755u);

    util::fs_create_directory(at("p/q"));
    EXPECT_TRUE(fs::is_directory(at("p/q")));
    util::fs_create_directories(fs::path(at("w/v/u")).wstring());
    EXPECT_TRUE(fs::is_directory(at("w/v")));
    EXPECT_FALSE(fs::exists(at("w/v/u")));
    util::fs_create_directories("bare-name-without-separator");
    EXPECT_FALSE(fs::exists("bare-name-without-separator"));

    util::fs_create_parent_directories(at("r/s/file"));
    EXPECT_TRUE(fs::is_directory(at("r/s")));
    EXPECT_FALSE(fs::exists(at("r/s/file")));
}

TEST_F(FsDirectories, CreateDirectoriesBelowARegularFileCreatesNothing) {
    const std::string below = at("file/x/y/");
    EXPECT_EQ(
        test_support::what_of<posix::errno_exc_t>([&] { util::fs_create_directories(below); }),
        std::string(std::strerror(ENOTDIR)) + "\nFailed to get file system object info: '" + below + "'");
    EXPECT_TRUE(fs::is_regular_file(at("file")));
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([] { util::fs_create_directory(""); }),
              "Empty path specified for create directory procedure");
}

TEST_F(FsDirectories, CreateDirectoriesReportsAFailingMkdir) {
    // A dangling link looks missing to the existence test; its mkdir meets EEXIST, which passes,
    // and the next level cannot be made below it.
    fs::create_symlink(at("nowhere"), at("dangling"));
    const std::string below = at("dangling/x/");
    EXPECT_EQ(test_support::what_of<posix::errno_exc_t>([&] { util::fs_create_directories(below); }),
              std::string(std::strerror(ENOENT)) + "\nFailed to create directory '" + below + "'");
}

TEST(FsFreeSpace, ComparesTheAvailableBytesWithTheRequiredCount) {
    const auto thousand = [](const std::string&) { return uint64_t(1000); };
    EXPECT_EQ(
        test_support::what_of<exc::runtime_exc_t>(
            [&] { util::fs_check_free_space("/data/f", 1000000, thousand); }),
        "Insufficient disk space. Folder: [/data/f]. Requested space: [1,000,000]. Available free space: "
        "[1,000].");
    util::fs_check_free_space("/data/f", 1000, thousand);

    test_support::temp_folder_t folder("kavor-space");
    util::fs_check_free_space(folder.path(), 1);
    EXPECT_THROW(util::fs_check_free_space(folder.path() + "/missing", 1), fs::filesystem_error);
}

TEST(FsFreeSpace, AVmfsFolderIsAskedThroughTheDatastoreTool) {
    if (::access("/usr/sbin/vmkfstools", F_OK) == 0) {
        GTEST_SKIP() << "this host has /usr/sbin/vmkfstools";
    }
    bool asked = false;
    const auto query = [&asked](const std::string&) {
        asked = true;
        return uint64_t(0);
    };
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>(
                  [&] { util::fs_check_free_space("/VMFS/volumes/ds1/vm", 5000, query); }),
              "Insufficient disk space. VMFS volume [/VMFS/volumes/ds1]. Requested space: [5,000].");
    EXPECT_FALSE(asked);
}

TEST_F(FsDirectories, DirectoryFunctionsRequireAnExistingDirectory) {
    struct Case {
        const char* name;
        std::string path;
        std::string text;
    } cases[] = {
        {"regular file", at("file"), "[" + at("file") + "] is not a directory"},
        {"missing", at("missing"), "Path [" + at("missing") + "] not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            test_support::what_of<exc::runtime_exc_t>([&] { util::fs_clean_directory(c.path, true, false); }),
            c.text);
        EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { util::fs_is_directory_empty(c.path); }),
                  c.text);
        EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { util::fs_delete_directory(c.path); }),
                  c.text);
    }
    // The delete names the absolute path of a relative argument; the others name it as given.
    const std::string relative = "kavor-no-such-directory";
    const std::string absolute = fs::absolute(relative).string();
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { util::fs_delete_directory(relative); }),
              "Path [" + absolute + "] not found");
    EXPECT_EQ(
        test_support::what_of<exc::runtime_exc_t>([&] { util::fs_clean_directory(relative, true, true); }),
        "Path [" + relative + "] not found");
}

TEST_F(FsDirectories, CleanKeepsTheRootOnRequestAndNeverFollowsLinks) {
    fs::create_directories(at("tree/sub"));
    write_file(at("tree/sub/f"), "f");
    write_file(at("dir/outside"), "o");
    fs::create_symlink(at("dir"), at("tree/link"));

    EXPECT_FALSE(util::fs_is_directory_empty(std::wstring(fs::path(at("tree")).wstring())));
    util::fs_clean_directory(at("tree"), true, false);
    EXPECT_TRUE(util::fs_is_directory_empty(at("tree")));
    EXPECT_TRUE(fs::exists(at("dir/outside")));
    util::fs_clean_directory(util::str_t(at("tree")), false, false);
    EXPECT_FALSE(fs::exists(at("tree")));

    fs::create_directories(at("gone/sub"));
    util::fs_delete_directory(at("gone"));
    EXPECT_FALSE(fs::exists(at("gone")));
}

TEST_F(FsDirectories, FileNamesListSelectsRegularFilesByExtension) {
    for (const char* name : {"a.LOG", "b.log", "c.txt", "blog"}) {
        write_file(at(std::string("dir/") + name), "");
    }
    fs::create_directories(at("dir/d.log"));
    fs::create_symlink(at("dir/b.log"), at("dir/e.log"));
    std::vector<std::wstring> names = fs_get_filenames_list(at("dir"), "log");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"a.LOG", L"b.log", L"e.log"}));
    EXPECT_TRUE(fs_get_filenames_list(at("missing"), "log").empty());
    EXPECT_TRUE(fs_get_filenames_list(at("file"), "log").empty());
}

TEST(FsComparePaths, TellsContainmentSamenessAndDifference) {
    struct Case {
        const char* first;
        const char* second;
        bool ignore_case;
        int result;
    } cases[] = {
        {"/data", "/data/x", true, 0},   {"/data/x", "/data", true, 1},
        {"/Data/", "data", true, 2},     {"/Data/", "data", false, 3},
        {"/data/x", "/data/y", true, 3}, {"/a//b/", "a/b", false, 2},
        {"/data/x", "/datax", true, 3},  {"", "/", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " vs " + c.second);
        EXPECT_EQ(util::fs_compare_paths(std::string(c.first), std::string(c.second), c.ignore_case),
                  c.result);
    }
    EXPECT_EQ(util::fs_compare_paths(std::wstring(L"/Data/X"), std::wstring(L"/data")), 1);
}

TEST_F(FsDirectories, InodeFlagsFailQuietly) {
    test_support::log_capture_t capture;
    util::fs_set_immutable(at("missing"), true);
    util::fs_set_nocow(at("missing"), false);
    const std::string log = capture.bodies();
    EXPECT_NE(log.find("WARN|Unable to set IMMUTABLE file attribute\n"), std::string::npos) << log;
    EXPECT_NE(log.find("WARN|Unable to remove NOCOW file attribute\n"), std::string::npos) << log;
}

TEST_F(FsDirectories, ImmutableFileRefusesWritesUntilTheFlagGoes) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "setting IMMUTABLE needs root";
    }
    util::fs_set_immutable(at("file"), true);
    const int fd = ::open(at("file").c_str(), O_WRONLY);
    const int error = errno;
    test_support::log_capture_t capture;
    util::fs_set_immutable(at("file"), false);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(error, EPERM);
    if (fd >= 0) {
        ::close(fd);
    }
    // The path form clears the flag it set: writing works again and nothing was warned.
    EXPECT_EQ(capture.bodies(), "");
    const int writable = ::open(at("file").c_str(), O_WRONLY);
    EXPECT_GE(writable, 0) << std::strerror(errno);
    if (writable >= 0) {
        ::close(writable);
    }
}

TEST(FsPlatformGaps, SayTheyAreNotImplemented) {
    EXPECT_EQ(test_support::what_of<std::logic_error>([] { addFilesFromDir(L"/tmp"); }),
              "linux addFilesFromDir not implemented");
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([] { fs_get_volume_path_by_path(L"/tmp"); }),
              "wstr fs_get_volume_path_by_path( const wstr& path ): Not implemented in Linux");
}
