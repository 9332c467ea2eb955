#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include "CommonLib/files/path_utils.h"
#include "CommonLib/threads/errno_exc.h"
#include "tests/support/temp_folder.h"

namespace {

class CPathUtilsTypes : public ::testing::Test {
protected:
    void SetUp() override {
        boost::filesystem::create_directories(root_ / "dir");
        std::ofstream((root_ / "file").string()) << "x";
        boost::filesystem::create_symlink(root_ / "dir", root_ / "link to dir");
    }
    std::string at(const char* name) const { return (root_ / name).string(); }

    test_support::TempFolder folder_{"kavor-paths"};
    const boost::filesystem::path root_{folder_.Path()};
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
