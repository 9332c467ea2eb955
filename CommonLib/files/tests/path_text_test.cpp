#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/path_utils.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

using Parts = std::vector<std::string>;

TEST(CPathUtilsJoin, SkipsOneLeadingSeparatorOrDotSlashOfThePart) {
    struct Case {
        const char* path;
        const char* part;
        const char* joined;
    } cases[] = {
        {"a", "b", "a/b"},       {"a/", "/b", "a/b"},
        {"/", "x", "/x"},        {"a", "./b", "a/b"},
        {"a", "../b", "a/../b"}, {"a", "//x", "a//x"},  // only one separator is skipped
        {"", "/b", "/b"},                               // an empty path takes the part whole
        {"", "/etc", "/etc"},    {"/var/log", "/x.log", "/var/log/x.log"},
        {"a", "/", "a"},         {"a", "./", "a"},
        {"a", ".", "a/."},       {"a", "", "a"},
        {"a", ".b", "a/.b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " + " + c.part);
        std::string in_out = c.path;
        CPathUtils::Join(in_out, c.part);
        EXPECT_EQ(in_out, c.joined);
        EXPECT_EQ(CPathUtils::Join(std::string(c.path), c.part), c.joined);

        const std::wstring wide_path(c.path, c.path + std::string(c.path).size());
        const std::wstring wide_part(c.part, c.part + std::string(c.part).size());
        const std::string joined = c.joined;
        EXPECT_EQ(CPathUtils::Join(wide_path, wide_part), std::wstring(joined.begin(), joined.end()));
    }
    // Wide characters pass unchanged.
    std::wstring wide = L"/d\u00e9j\u00e0";
    CPathUtils::Join(wide, L"/\U0001F600");
    EXPECT_EQ(wide, L"/d\u00e9j\u00e0/\U0001F600");
}

TEST(CPathUtilsText, SeparatorFileNameAndSplitFileName) {
    struct Case {
        const char* path;
        const char* with_separator;
        const char* file_name;
        std::pair<std::string, std::string> split;
    } cases[] = {
        {"", "/", "", {"", ""}},
        {"a", "a/", "a", {"", "a"}},
        {"dir/", "dir/", "", {"dir", ""}},
        {"/x", "/x/", "x", {"", "x"}},
        {"/a/b.txt", "/a/b.txt/", "b.txt", {"/a", "b.txt"}},
        {"a\\b", "a\\b/", "a\\b", {"", "a\\b"}},  // a backslash is an ordinary character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string path = c.path;
        CPathUtils::AppendSeparator(path);
        EXPECT_EQ(path, c.with_separator);
        EXPECT_EQ(CPathUtils::GetFileName(c.path), c.file_name);
        EXPECT_EQ(CPathUtils::SplitFileName(c.path), c.split);
    }
    std::wstring wide;
    CPathUtils::AppendSeparator(wide);
    EXPECT_EQ(wide, L"/");
    EXPECT_EQ(CPathUtils::GetSeparator(), '/');
}

TEST(CPathUtilsText, SplitPathKeepsEmptyComponents) {
    EXPECT_EQ(CPathUtils::SplitPath("/a//b"), (Parts{"", "a", "", "b"}));
    EXPECT_EQ(CPathUtils::SplitPath("/"), (Parts{""}));
    EXPECT_EQ(CPathUtils::SplitPath("a/b/"), (Parts{"a", "b"}));
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([] { CPathUtils::SplitPath(""); }),
              "Path is empty.\n--tr:CPathUtils: Failed to split path [].");
}

TEST(CPathUtilsText, IsRelativeLooksAtTheFirstCharacter) {
    EXPECT_FALSE(CPathUtils::IsRelative("/a"));
    EXPECT_TRUE(CPathUtils::IsRelative("a/b"));
    EXPECT_TRUE(CPathUtils::IsRelative("./a"));
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([] { CPathUtils::IsRelative(""); }),
              "Path is empty.\n--tr:CPathUtils: Failed to check path [] relativity.");
}

TEST(CPathUtilsText, MirrorPathMovesTheEntryBelowTheTargetRoot) {
    struct Case {
        const char* source;
        const char* target;
        const char* entry;
        const char* mirrored;
    } cases[] = {
        {"/s", "/t", "/s/a/b", "/t/a/b"}, {"/s/", "/t", "/s/a", "/ta"},  // no separator added or removed
        {"/S", "/t", "/s/x", "/t/x"},                                    // the prefix test ignores case
        {"/s", "/t", "/s", "/t"},         {"", "/t", "", "/t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(CPathUtils::MirrorPath(c.source, c.target, c.entry), c.mirrored);
    }
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([] { CPathUtils::MirrorPath("/s/a", "/t", "/s"); }),
              "Unexpected src entry path: [/s]. Src root path: [/s/a]; Tgt root path: [/t].");
}

TEST(CPathUtilsText, LessByNameSkipsOneLeadingStar) {
    struct Entry {
        std::string name;
    };
    const Entry a{"*b"}, b{"a"}, c{"**a"}, same{"b"};
    EXPECT_FALSE(CPathUtils::LessByName(a, a));
    EXPECT_TRUE(CPathUtils::LessByName(b, a));  // "a" < "b"
    EXPECT_FALSE(CPathUtils::LessByName(a, b));
    EXPECT_TRUE(CPathUtils::LessByName(c, b));  // "*a" < "a"
    EXPECT_FALSE(CPathUtils::LessByName(a, same));
    EXPECT_FALSE(CPathUtils::LessByName(same, a));
}

TEST(CPathUtilsText, CurrentDirectoryIsTheProcessWorkingDirectory) {
    test_support::temp_folder_t folder("kavor-cwd");
    const std::string before = CPathUtils::GetCurrentDirectory();
    ASSERT_EQ(::chdir(folder.path().c_str()), 0);
    const std::string inside = CPathUtils::GetCurrentDirectory();
    ASSERT_EQ(::chdir(before.c_str()), 0);
    char real[4096];
    ASSERT_NE(::realpath(folder.path().c_str(), real), nullptr);
    EXPECT_EQ(inside, real);
}
