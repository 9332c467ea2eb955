/*
 * Checks the life of a temporary folder: it is open to its owner only and goes with its object,
 * content included, but stays while something is mounted inside it.
 */
#include "tests/support/temp_folder.h"

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(TempFolder, IsAPrivateFolderRemovedWithItsContent) {
    std::string path;
    {
        test_support::temp_folder_t folder("kavor temp folder");
        path = folder.path();
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        std::filesystem::create_directories(path + "/a/b");
        std::ofstream(path + "/a/b/file") << "x";
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A folder mounted below (here a bind mount of another folder) keeps the whole temporary folder,
// so that nothing of the mounted file system is deleted through it.
TEST(TempFolder, StaysWhileSomethingIsMountedBelowIt) {
    test_support::temp_folder_t elsewhere("kavor temp folder victim");
    std::ofstream(elsewhere.path() + "/precious") << "keep";
    auto folder = std::make_unique<test_support::temp_folder_t>("kavor temp folder");
    const std::string path = folder->path();
    const std::string target = path + "/mounted";
    std::filesystem::create_directory(target);
    if (::mount(elsewhere.path().c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
    }
    // Runs the destructor while the bind mount is still active, which is the case under test.
    folder.reset();
    EXPECT_TRUE(std::filesystem::exists(elsewhere.path() + "/precious"));
    EXPECT_TRUE(std::filesystem::exists(path));
    ASSERT_EQ(::umount(target.c_str()), 0) << std::strerror(errno);
    // No object owns the kept folder now, so the test deletes it. This must follow the successful
    // umount, because remove_all through a live mount would delete the precious file in the other
    // folder.
    std::filesystem::remove_all(path);
}

}  // namespace
