#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/path_utils.h"
#include "CommonLib/threads/errno_exc.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

class CPathUtilsTypes : public ::testing::Test {
protected:
    void SetUp() override {
        boost::filesystem::create_directories(root_ / "dir");
        std::ofstream((root_ / "file").string()) << "x";
        boost::filesystem::create_symlink(root_ / "dir", root_ / "link to dir");
    }
    std::string at(const std::string& name) const { return (root_ / name).string(); }

    test_support::temp_folder_t folder_{"kavor-paths"};
    const boost::filesystem::path root_{folder_.path()};
};

using CPathUtilsLookups = CPathUtilsTypes;
using CPathUtilsChanges = CPathUtilsTypes;

uint32_t mode_of(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return 0xffffffff;
    }
    return st.st_mode & 07777;
}

// Sets the process umask for one test and puts the old one back.
class umask_guard_t {
public:
    explicit umask_guard_t(mode_t mask) : old_(::umask(mask)) {}
    ~umask_guard_t() { ::umask(old_); }

private:
    mode_t old_;
};

}  // namespace

TEST_F(CPathUtilsTypes, DirectoryIsTheObjectItselfNotALinkTarget) {
    struct Case {
        const char* name;
        EFileType type;
        bool directory;
    } cases[] = {
        {"dir", EFileTypeDirectory, true},
        {"file", EFileTypeRegular, false},
        {"link to dir", EFileTypeSymbolicLink, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CPathUtils::GetFileType(at(c.name)), c.type);
        EXPECT_EQ(CPathUtils::IsDirectory(at(c.name)), c.directory);
    }
}

TEST_F(CPathUtilsTypes, MissingPathFailsWithItsContextLines) {
    const std::string path = at("missing");
    try {
        CPathUtils::IsDirectory(path);
        FAIL() << "a missing path has a type";
    } catch (const posix::errno_exc_t& e) {
        EXPECT_EQ(e.get_error_code(), ENOENT);
        EXPECT_EQ(std::string(e.what()), std::string(std::strerror(ENOENT)) + "\nlstat failed. Path: [" +
                                             path + "]\n--tr:Can't get info for file [" + path +
                                             "].\n--tr:CPathUtils: Failed to get type of [" + path + "].");
    }
}

TEST_F(CPathUtilsTypes, RegularFileAndLinkTestsLookAtTheObjectItself) {
    EXPECT_TRUE(CPathUtils::IsRegularFile(at("file")));
    EXPECT_FALSE(CPathUtils::IsRegularFile(at("dir")));
    EXPECT_TRUE(CPathUtils::IsSymbolicLink(at("link to dir")));
    EXPECT_FALSE(CPathUtils::IsSymbolicLink(at("dir")));
}

TEST(CPathUtilsText, ParentPathOfTopLevelAndBareNames) {
    struct Case {
        const char* path;
        const char* parent;
        const char* parent_or_empty;
    } cases[] = {
        {"/x", "/", ""}, {"x", ".", ""}, {"a/b/", "a/b", "a/b"}, {"/a/b", "/a", "/a"}, {"", ".", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CPathUtils::GetParentPath(c.path, false), c.parent);
        EXPECT_EQ(CPathUtils::GetParentPath(c.path, true), c.parent_or_empty);
    }
}

TEST_F(CPathUtilsLookups, ExistsSeesThePathItself) {
    boost::filesystem::create_symlink(root_ / "nowhere", root_ / "dangling");
    EXPECT_TRUE(CPathUtils::Exists(at("dangling")));
    EXPECT_TRUE(CPathUtils::Exists(at("dir")));
    EXPECT_FALSE(CPathUtils::Exists(at("missing")));
    EXPECT_FALSE(CPathUtils::Exists(at("missing/child")));
}

TEST_F(CPathUtilsLookups, ExistsFailsWhereThePathCannotBeExamined) {
    const std::string child = at("file/child");
    try {
        CPathUtils::Exists(child);
        FAIL() << "a child of a regular file was examined";
    } catch (const posix::errno_exc_t& e) {
        EXPECT_EQ(e.get_error_code(), ENOTDIR);
        EXPECT_EQ(std::string(e.what()), std::string(std::strerror(ENOTDIR)) +
                                             "\n--tr:CPathUtils: Failed to check whether [" + child +
                                             "] exists.");
    }
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([] { CPathUtils::Exists(""); }),
              "Path is not set.\n--tr:CPathUtils: Failed to check whether [] exists.");
}

TEST_F(CPathUtilsChanges, CreateDirectoryGivesEachLevelTheExactModeAndListsWhatItMade) {
    umask_guard_t mask(022);
    std::vector<std::string> created;
    CPathUtils::CreateDirectory(at("a/b/c"), true, 0775, created);
    EXPECT_EQ(created, (std::vector<std::string>{at("a"), at("a/b"), at("a/b/c")}));
    for (const char* level : {"a", "a/b", "a/b/c"}) {
        SCOPED_TRACE(level);
        EXPECT_EQ(mode_of(at(level)), 0775u);
    }

    // A second run finds everything in place: nothing made, modes kept.
    CPathUtils::Chmod(at("a/b"), 0700);
    created.clear();
    CPathUtils::CreateDirectory(at("a/b/c"), true, 0755, created);
    EXPECT_TRUE(created.empty());
    EXPECT_EQ(mode_of(at("a/b")), 0700u);
}

TEST_F(CPathUtilsChanges, CreateDirectoryLeavesAnExistingNonDirectoryAlone) {
    ::chmod(at("file").c_str(), 0600);
    CPathUtils::CreateDirectory(at("file"), true, 0777);
    EXPECT_TRUE(CPathUtils::IsRegularFile(at("file")));
    EXPECT_EQ(mode_of(at("file")), 0600u);
}

TEST_F(CPathUtilsChanges, CreateDirectoryWithoutParentsFailsWithEveryLevelsLine) {
    const std::string path = at("missing/x");
    try {
        CPathUtils::CreateDirectory(path, false, 0750);
        FAIL() << "a directory was made without its parent";
    } catch (const posix::errno_exc_t& e) {
        EXPECT_EQ(e.get_error_code(), ENOENT);
        EXPECT_EQ(std::string(e.what()), std::string(std::strerror(ENOENT)) +
                                             "\nUnable to create directory [" + path +
                                             "].\n--tr:CPathUtils: Failed to create directory (path = [" +
                                             path + "], parents = [false], mode = [750]).");
    }
    // Below a regular file the existence test fails at the deepest level first.
    const std::string below_file = at("file/x/y");
    EXPECT_EQ(
        test_support::what_of<posix::errno_exc_t>([&] { CPathUtils::CreateDirectory(below_file, true); }),
        std::string(std::strerror(ENOTDIR)) + "\n--tr:CPathUtils: Failed to check whether [" + below_file +
            "] exists.\n--tr:CPathUtils: Failed to create directory (path = [" + below_file +
            "], parents = [true], mode = [755]).");
    EXPECT_EQ(
        test_support::what_of<exc::runtime_exc_t>([] { CPathUtils::CreateDirectory(""); }),
        "Path is not set.\n--tr:CPathUtils: Failed to create directory (path = [], parents = [false], mode = "
        "[755]).");
}

TEST_F(CPathUtilsChanges, ChmodFailsForAMissingPath) {
    const std::string path = at("missing");
    EXPECT_EQ(test_support::what_of<posix::errno_exc_t>([&] { CPathUtils::Chmod(path, 0644); }),
              std::string(std::strerror(ENOENT)) + "\n--tr:CPathUtils: Failed to do chmod [644] for file [" +
                  path + "].");
}
