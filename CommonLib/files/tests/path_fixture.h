// A temporary folder with a directory, a one-byte file and a link to the directory, for the
// tests of the path operations.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace test_support {

class PathFixture : public ::testing::Test {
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

// Sets the process umask for one test and puts the old one back.
class umask_guard_t {
public:
    explicit umask_guard_t(mode_t mask) : old_(::umask(mask)) {}
    ~umask_guard_t() { ::umask(old_); }

private:
    mode_t old_;
};

}  // namespace test_support
