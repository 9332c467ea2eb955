#include <unistd.h>

#include <string>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include "CommonLib/files/aged_files.h"
#include "CommonLib/files/tests/path_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using test_support::read_file;
using test_support::write_file;

}  // namespace

TEST(AgedFileName, NumbersBeforeAMatchingSuffixOrAtTheEnd) {
    struct Case {
        const char* path;
        const char* suffix;
        int32_t n;
        const char* name;
    } cases[] = {
        {"svc.log.gz", ".log.gz", 0, "svc.log.gz"},
        {"svc.log.gz", ".log.gz", 2, "svc.2.log.gz"},
        {"SVC.LOG.GZ", ".log.gz", 2, "SVC.2.log.gz"},
        {"svc.txt", ".log.gz", 1, "svc.txt.1"},
        {"svc", ".log.gz", 2, "svc.2"},
        {"svc.", ".log.gz", 2, "svc.2"},
        {"svc.log", "", 3, "svc.log.3"},
        {".gz", ".log.gz", 4, ".gz.4"},
        {"a/b.c/svc", ".log", 5, "a/b.c/svc.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.suffix);
        EXPECT_EQ(util::fs_make_aged_file_name(c.path, c.suffix, c.n), c.name);
    }
}

TEST(AgedFiles, ShiftTheSeriesAndDropTheCopyAtTheLimit) {
    test_support::temp_folder_t folder("kavor-ageing");
    const std::string base = folder.path() + "/svc";
    write_file(base + ".log.gz", "current");
    write_file(base + ".1.log.gz", "first");
    write_file(base + ".3.log.gz", "third");

    util::fs_age_file(base + ".log.gz", ".log.gz", 3);
    EXPECT_FALSE(boost::filesystem::exists(base + ".log.gz"));
    EXPECT_FALSE(boost::filesystem::exists(base + ".3.log.gz"));
    EXPECT_EQ(read_file(base + ".1.log.gz"), "current");
    EXPECT_EQ(read_file(base + ".2.log.gz"), "first");
}

TEST(AgedFiles, LimitZeroDeletesTheFileAndANegativeLimitDoesNothing) {
    test_support::temp_folder_t folder("kavor-ageing");
    const std::string path = folder.path() + "/svc.log.gz";
    write_file(path, "x");
    util::fs_age_file(path, ".log.gz", -1);
    EXPECT_TRUE(boost::filesystem::exists(path));
    util::fs_age_file(path, ".log.gz", 0);
    EXPECT_FALSE(boost::filesystem::exists(path));
}

TEST(AgedFiles, ADanglingLinkNamedLikeACopyIsNoCopy) {
    test_support::temp_folder_t folder("kavor-ageing");
    const std::string path = folder.path() + "/svc.txt";
    write_file(path, "x");
    ASSERT_EQ(::symlink("nowhere", (path + ".2").c_str()), 0);
    util::fs_age_file(path, ".log.gz", 2);
    EXPECT_EQ(read_file(path + ".1"), "x");
    EXPECT_TRUE(boost::filesystem::is_symlink(path + ".2"));
}

TEST(AgedFiles, FailureNamesTheSeries) {
    test_support::temp_folder_t folder("kavor-ageing");
    // A directory in place of the oldest copy cannot be deleted as a file.
    const std::string path = folder.path() + "/svc.log.gz";
    boost::filesystem::create_directories(folder.path() + "/svc.1.log.gz/inside");
    const std::string text = test_support::what_of([&] { util::fs_age_file(path, ".log.gz", 1); });
    EXPECT_NE(text.find("\n--tr:Cannot age file. File path: [" + path +
                        "]. Extension: [.log.gz]. Ages limit: [1]."),
              std::string::npos)
        << text;
}
