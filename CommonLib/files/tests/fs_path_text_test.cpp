#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/files/fs_path_text.h"

TEST(FsCombinePath, JoinsWithoutInspectingTheSecond) {
    struct Case {
        const char* first;
        const char* second;
        const char* joined;
    } cases[] = {
        {"/etc/app/", "cfg", "/etc/app/cfg"},
        {"/etc/app", "/cfg", "/etc/app//cfg"},
        {"C:\\dir\\", "f", "C:\\dir\\f"},
        {"", "f", "f"},
        {"a", "", "a/"},
        {"a\\b/c", "d", "a\\b/c/d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " + " + c.second);
        EXPECT_EQ(util::fs_combine_path(std::string(c.first), std::string(c.second)), c.joined);
        const std::string f(c.first), s(c.second), j(c.joined);
        EXPECT_EQ(util::fs_combine_path(std::wstring(f.begin(), f.end()), std::wstring(s.begin(), s.end())),
                  std::wstring(j.begin(), j.end()));
    }
    EXPECT_EQ(util::fs_combine_path(std::string("dir"), std::string("f"), std::string("\\")), "dir\\f");
    EXPECT_EQ(util::fs_combine_path(std::string("dir"), std::string(""), util::suffix_separator_t{"/"}),
              "dir");
    EXPECT_EQ(util::fs_combine_path(std::string("dirX"), std::string("f"), util::suffix_separator_t{"x"}),
              "dirXf");
    EXPECT_EQ(util::fs_combine_path(std::string("a/"), std::string("f"), util::suffix_separator_t{"\\"}),
              "a/\\f");
}

TEST(FsPathText, TakingApart) {
    std::string dir, name;
    util::fs_split_path("/x", dir, name);
    EXPECT_EQ(dir, "");
    EXPECT_EQ(name, "x");
    util::fs_split_path("a\\b/c\\d", dir, name, "\\");
    EXPECT_EQ(dir, "a\\b/c");
    EXPECT_EQ(name, "d");
    std::string path = "p/q";
    util::fs_split_path(path, path, name);
    EXPECT_EQ(path, "p");
    EXPECT_EQ(name, "q");

    EXPECT_EQ(util::fs_get_file_name(std::string("file.txt")), "");
    EXPECT_EQ(util::fs_get_file_name(std::string("a\\b/c")), "c");
    EXPECT_EQ(util::fs_get_file_name(std::string("a/b\\c")), "c");
    EXPECT_EQ(util::get_file_name(std::string("file.txt")), "file.txt");

    struct Case {
        const char* path;
        const char* directory_part;
    } parts[] = {{"/name", "/name"},
                 {"/a/b", "/a/"},
                 {"\\\\srv\\share\\f", "\\\\srv\\share\\"},
                 {"\\\\srv", "\\\\srv"},
                 {"noslash", "noslash"}};
    for (const Case& c : parts) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(util::get_directory_part(std::string(c.path)), c.directory_part);
    }
}

TEST(FsPathText, LongPathPrefixesAndSeparatorSearch) {
    struct Case {
        const char* path;
        const char* prefix;
    } cases[] = {{"\\\\?\\UNC\\srv\\x", "\\\\?\\UNC\\"},
                 {"\\\\?\\C:\\x", "\\\\?\\"},
                 {"\\\\srv\\x", "\\\\"},
                 {"//?/x", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(util::fs_get_long_path_prefix(std::string(c.path)), c.prefix);
    }
    EXPECT_EQ(util::fs_find_separator(std::string("\\\\?\\C:\\x")), 6u);
    EXPECT_EQ(util::fs_find_separator(std::string("a/b\\c"), 2), 3u);
    EXPECT_EQ(util::fs_find_separator(std::string("abc")), std::string::npos);
    EXPECT_TRUE(util::fs_is_long_path(std::string("\\\\srv")));
    EXPECT_FALSE(util::fs_is_long_path(std::wstring(L"/srv")));
}

TEST(FsPathText, ExtensionsAndDirectoryParts) {
    EXPECT_EQ(util::fs_get_extension(std::string("Arch.TAR")), "tar");
    EXPECT_EQ(util::fs_get_extension(std::string("noext")), "");
    EXPECT_EQ(util::fs_get_extension(std::string("a.d/file")), "d/file");
    EXPECT_EQ(util::fs_change_extension(std::string("a.txt"), "log"), "a.log");
    EXPECT_EQ(util::fs_change_extension(std::string("a"), ".log"), "a.log");
    EXPECT_EQ(util::fs_change_extension(std::string("a.txt"), ""), "a");
    EXPECT_FALSE(util::fs_has_directory_part(std::string("./x")));
    EXPECT_FALSE(util::fs_has_directory_part(std::string("x")));
    EXPECT_TRUE(util::fs_has_directory_part(std::string("d/x")));
    EXPECT_TRUE(util::fs_has_directory_part(std::string("d\\x")));
}

TEST(FsPathText, ComponentsEqualityAndRelativeResolution) {
    EXPECT_EQ(util::fs_split_components("/a//b/"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(util::fs_paths_equal("/a/b", "a//b/", false));
    EXPECT_TRUE(util::fs_paths_equal("/A/b", "a/B", true));
    EXPECT_FALSE(util::fs_paths_equal("/A/b", "a/B", false));
    EXPECT_TRUE(util::fs_paths_equal("/", "", false));
    // The wide forms follow the same rules on wide characters.
    EXPECT_EQ(util::fs_split_components(std::wstring(L"/ä//b/")), (std::vector<std::wstring>{L"ä", L"b"}));
    EXPECT_EQ(util::fs_split_components(std::wstring(L"a\\b/c"), std::wstring(L"\\")),
              (std::vector<std::wstring>{L"a", L"b/c"}));
    EXPECT_TRUE(util::fs_paths_equal(std::wstring(L"/A/b"), std::wstring(L"a//B/"), true));
    EXPECT_FALSE(util::fs_paths_equal(std::wstring(L"/A/b"), std::wstring(L"a/B"), false));
    EXPECT_EQ(
        util::fs_resolve_relative(std::wstring(L"\\\\srv/s/t"), std::wstring(L"../u"), std::wstring(L"/")),
        L"\\\\srv/s/u");

    struct Case {
        const char* base;
        const char* relative;
        const char* resolved;
    } cases[] = {{"/a/b", "../c", "a/c"},        {"a", "../../x", "a/x"},
                 {"a/b/c", "./../d", "a/b/d"},   {"\\\\?\\C:/d", "e", "\\\\?\\C:/d/e"},
                 {"\\\\srv/s", "..", "\\\\srv"}, {"a\\b", "..", "a\\b"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " " + c.relative);
        EXPECT_EQ(util::fs_resolve_relative(c.base, c.relative, "/"), c.resolved);
    }
}

TEST(FsPathText, MasksAndNames) {
    EXPECT_TRUE(util::fs_match_mask(std::string("Report.LOG"), std::string("*.log")));
    EXPECT_TRUE(util::fs_match_mask(std::string("dir/x.log"), std::string("*.log")));
    EXPECT_FALSE(util::fs_match_mask(std::string("x.txt"), std::string("*.log")));
    EXPECT_TRUE(util::fs_has_wildcards(L"a?"));
    EXPECT_FALSE(util::fs_has_wildcards(L"a"));

    EXPECT_EQ(util::fs_make_portable_name(std::string("a<b>|c?*d/e\\f:\"g")), "a_b__c__d_e_f__g");
    std::string name = "a\"*/:<>?\\|b";
    util::fs_encode_invalid_chars(name);
    EXPECT_EQ(name, "a^~(_-+$)!b");
    name = "a\"*/:<>?\\|b";
    util::fs_replace_invalid_chars(name);
    EXPECT_EQ(name, "a_________b");
    EXPECT_EQ(util::fs_get_file_name_wide("/x/y"), L"y");
    EXPECT_EQ(util::fs_get_file_name_wide("/x/"), L".");
}
