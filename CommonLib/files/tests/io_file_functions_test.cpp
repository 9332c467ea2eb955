// The line, exact-count and write functions over real files, the copy that never overwrites and
// the directory that must exist.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/files/io_file_functions.h"
#include "CommonLib/threads/posix_file.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using test_support::mode_of;
using test_support::what_of;

class IoFileFunctionsTest : public testing::Test {
protected:
    std::string file_with(const std::string& content) {
        const std::string path = folder_.path() + "/file" + std::to_string(++files_);
        test_support::write_file(path, content);
        return path;
    }

    test_support::temp_folder_t folder_{"kavor io file"};
    int files_ = 0;
};

TEST_F(IoFileFunctionsTest, ReadLineGivesEachLineThenTheRestWithFalse) {
    const struct {
        const char* content;
        std::vector<std::pair<std::string, bool>> lines;
    } cases[] = {
        {"ab", {{"ab", false}, {"", false}}},
        {"a\nb\n", {{"a", true}, {"b", true}, {"", false}}},
        {"\n\r\nx", {{"", true}, {"\r", true}, {"x", false}}},
        {"", {{"", false}}},
    };
    for (const auto& c : cases) {
        const boost::shared_ptr<IIoFile> file = posix::posix_file_t::OpenForRead(file_with(c.content));
        for (const auto& expected : c.lines) {
            std::string line = "stale";
            EXPECT_EQ(ReadLine(file, line), expected.second) << c.content;
            EXPECT_EQ(line, expected.first) << c.content;
        }
    }
}

TEST_F(IoFileFunctionsTest, ReadFileExactWantsEveryByte) {
    const std::string path = file_with("abcd");
    char buffer[10] = {};
    ReadFileExact(posix::posix_file_t::OpenForRead(path), 4, buffer);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_EQ(what_of([&] { ReadFileExact(posix::posix_file_t::OpenForRead(path), 10, buffer); }),
              "Only 4 bytes were read from the file [" + path + "] (requested 10 bytes)");
}

TEST_F(IoFileFunctionsTest, WriteToFileAndCopyWithoutOverwriting) {
    const std::string source = folder_.path() + "/source";
    {
        const boost::shared_ptr<IIoFile> file = posix::posix_file_t::CreateOrOpen(source);
        EXPECT_EQ(WriteToFile(file, "payload", 7), 7u);
    }
    EXPECT_EQ(test_support::read_file(source), "payload");
    const std::string copy = folder_.path() + "/copy";
    CopyFileNoOverwrite(source, copy);
    EXPECT_EQ(test_support::read_file(copy), "payload");
    const std::string other = file_with("keep");
    EXPECT_EQ(what_of([&] { CopyFileNoOverwrite(source, other); }), "Destination file already exists");
    EXPECT_EQ(test_support::read_file(other), "keep");
}

TEST_F(IoFileFunctionsTest, EnsureDirectoryMakesAMissingPathOpenToAllAndLeavesAnExistingOne) {
    const std::string parent = folder_.path() + "/a";
    const std::string path = parent + "/b";
    EnsureDirectory(std::wstring(path.begin(), path.end()));
    EXPECT_EQ(mode_of(path), 0777u);
    EXPECT_NE(mode_of(parent), 0777u);

    ASSERT_EQ(::chmod(path.c_str(), 0700), 0);
    EnsureDirectory(std::wstring(path.begin(), path.end()));
    EXPECT_EQ(mode_of(path), 0700u);
}

}  // namespace
