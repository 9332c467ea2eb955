/*
 * Runs the CPathUtils queries that leave the tree as it is: object types, parent paths, existence,
 * link targets, command search and the test for an empty directory. The common thread is how far
 * each query follows links: the type tests and Exists stop at the path itself, ReadLink goes one
 * step, GetRealPath resolves a path that is a link, and ReadLinkRecursive replaces links at every
 * level. Most tests work on the fixture's "file", "dir" and "link to dir"; the parent path test is
 * pure text and needs no files.
 */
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
#include "CommonLib/files/tests/path_fixture.h"
#include "CommonLib/threads/errno_exc.h"
#include "tests/support/what_of.h"

namespace {

using test_support::write_file;
using CPathUtilsTypes = test_support::PathFixture;
using CPathUtilsLookups = test_support::PathFixture;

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
        // For "link to dir" this must be false, unlike stat-based helpers such as boost's
        // is_directory, which would follow the link and say true.
        EXPECT_EQ(CPathUtils::IsDirectory(at(c.name)), c.directory);
    }
}

// The type tests throw for a missing path and do not answer false. Callers who are unsure that a
// path exists have to ask Exists first.
TEST_F(CPathUtilsTypes, MissingPathFailsWithItsContextLines) {
    const std::string path = at("missing");
    try {
        CPathUtils::IsDirectory(path);
        FAIL() << "a missing path has a type";
    } catch (const posix::errno_exc_t& e) {
        EXPECT_EQ(e.get_error_code(), ENOENT);
        // Three context lines stack up, innermost first: the failed lstat, the query for file
        // information, then the type test that was called.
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

// The flag changes just the cases without a named parent: "/x" gives "/" or "", and "x" gives "."
// or "". For "/a/b" both forms give "/a". A trailing slash counts as an empty last name, so "a/b/"
// gives "a/b" and not "a".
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
    // The target does not exist, so a check that follows links would report this path as missing.
    boost::filesystem::create_symlink(root_ / "nowhere", root_ / "dangling");
    EXPECT_TRUE(CPathUtils::Exists(at("dangling")));
    EXPECT_TRUE(CPathUtils::Exists(at("dir")));
    EXPECT_FALSE(CPathUtils::Exists(at("missing")));
    // A missing parent is the same plain "no" as a missing last name; both are ENOENT.
    EXPECT_FALSE(CPathUtils::Exists(at("missing/child")));
}

// Being unable to look is kept apart from "does not exist": ENOTDIR is thrown, not turned into
// false. Code that treats every failure as absence would go on with a path it can never create.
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

TEST_F(CPathUtilsLookups, RealPathResolvesOnlyAPathThatIsItselfALink) {
    // Computed with canonical() because the root's own path may contain links, which a resolved
    // result would no longer show.
    const std::string canonical = boost::filesystem::canonical(root_ / "dir").string();
    EXPECT_EQ(CPathUtils::GetRealPath(at("link to dir")), canonical);
    // A link among the parents, or "..", stays as given.
    write_file(at("dir/f"), "f");
    // Here the last name is an ordinary file, so the path comes back unchanged although its parent
    // is a link. The result must not be taken for a canonical path.
    EXPECT_EQ(CPathUtils::GetRealPath(at("link to dir/f")), at("link to dir/f"));
    EXPECT_EQ(CPathUtils::GetRealPath(at("dir/../file")), at("dir/../file"));

    boost::filesystem::create_symlink(root_ / "nowhere", root_ / "dangling");
    const std::string dangling = at("dangling");
    // Exists says true for a dangling link, but resolving it needs the target, so this is ENOENT.
    EXPECT_EQ(test_support::what_of<posix::errno_exc_t>([&] { CPathUtils::GetRealPath(dangling); }),
              std::string(std::strerror(ENOENT)) + "\n--tr:CPathUtils: Failed to read real path for [" +
                  dangling + "].");
}

TEST_F(CPathUtilsLookups, ReadLinkGivesOneLevelOfStoredTarget) {
    // A chain: "second" leads to "link to dir", which leads to "dir". One step must stop at the
    // middle.
    boost::filesystem::create_symlink("link to dir", root_ / "second");
    // The stored text is returned as it is. A relative target is not joined to the link's
    // directory, so the caller has to do that before opening it.
    EXPECT_EQ(CPathUtils::ReadLink(at("second")), "link to dir");
    // A path that is no link is handed back unchanged rather than refused.
    EXPECT_EQ(CPathUtils::ReadLink(at("file")), at("file"));
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([] { CPathUtils::ReadLink(""); }),
              "Path is not set.\nCPathUtils: Failed to read link [].");
}

TEST_F(CPathUtilsLookups, ReadLinkRecursiveReplacesEachLinkOnTheWay) {
    boost::filesystem::create_directories(root_ / "a");
    boost::filesystem::create_directories(root_ / "b");
    write_file(at("b/f"), "f");
    // A relative target takes the place of the link's own name and keeps its "..": "a/l/f" turns
    // into "a/../b/f", with no tidying of the text.
    boost::filesystem::create_symlink("../b", root_ / "a/l");
    // An absolute target replaces everything gathered before it, so "absolute/f" becomes the
    // root's "b/f".
    boost::filesystem::create_symlink(root_ / "b", root_ / "absolute");
    struct Case {
        std::string path;
        std::string resolved;
    } cases[] = {
        {at("a/l/f"), at("a/../b/f")},
        {at("absolute/f"), at("b/f")},
        {at("a/l"), at("a/../b")},
        {at("b//f"), at("b/f")},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The path is rebuilt name by name, which also reduces "b//f" to "b/f". An empty path
        // gives an empty result here, where ReadLink throws.
        EXPECT_EQ(CPathUtils::ReadLinkRecursive(c.path), c.resolved);
    }

    const std::string missing = at("missing/f");
    const std::string text =
        test_support::what_of<posix::errno_exc_t>([&] { CPathUtils::ReadLinkRecursive(missing); });
    // The inner line names "missing", the first level that could not be examined, while the outer
    // line names the whole path that was asked for.
    EXPECT_NE(text.find("lstat failed. Path: [" + at("missing") + "]"), std::string::npos) << text;
    EXPECT_NE(text.find("\nCPathUtils: Failed to read link [" + missing + "] recursive."), std::string::npos)
        << text;
}

TEST_F(CPathUtilsLookups, ReadLinkRecursiveKeepsARelativePathRelative) {
    boost::filesystem::create_symlink("dir", root_ / "rel");
    write_file(at("dir/x"), "");
    // The working directory belongs to the whole process. Both results are taken first and the old
    // directory is put back before anything is compared.
    const boost::filesystem::path previous = boost::filesystem::current_path();
    boost::filesystem::current_path(root_);
    const std::string plain = CPathUtils::ReadLinkRecursive("dir/x");
    // The link stores the relative text "dir", so "rel/x" becomes "dir/x", without the working
    // directory in front.
    const std::string through_link = CPathUtils::ReadLinkRecursive("rel/x");
    boost::filesystem::current_path(previous);
    EXPECT_EQ(plain, "dir/x");
    EXPECT_EQ(through_link, "dir/x");
}

TEST_F(CPathUtilsLookups, FindCommandTakesTheFirstDirectoryThatHoldsIt) {
    boost::filesystem::create_directories(root_ / "one");
    boost::filesystem::create_directories(root_ / "two");
    boost::filesystem::create_directories(root_ / "three");
    write_file(at("two/chmod"), "");
    write_file(at("three/chmod"), "");
    // "file/" cannot be examined (ENOTDIR): the search goes on past it.
    const std::vector<std::string> directories = {at("one") + "/", at("file") + "/", at("two") + "/",
                                                  at("three") + "/"};
    // "one" is empty, "file/" fails and "three" comes too late, so "two" wins by position. The
    // directories carry their slash already, and the result is directory plus name.
    EXPECT_EQ(CPathUtils::FindCommand("chmod", directories), at("two/chmod"));
    // A missing directory in the list is passed over like one that lacks the command. Only when
    // the list is used up does the search throw.
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] {
                  CPathUtils::FindCommand("chmod", {at("one") + "/", at("missing") + "/"});
              }),
              "Failed to find command [chmod] full path.");
    // Without a list the built-in directories are searched. Where "sh" lies differs between
    // systems, so only the absolute form is checked.
    EXPECT_EQ(CPathUtils::FindCommand("sh").substr(0, 1), "/");
}

TEST_F(CPathUtilsLookups, DirectoryIsEmptyWithoutEntries) {
    EXPECT_TRUE(CPathUtils::IsDirectoryEmpty(at("dir")));
    // Names with a leading dot count as entries; "." and ".." do not, or the check before would
    // have failed.
    write_file(at("dir/.hidden"), "");
    EXPECT_FALSE(CPathUtils::IsDirectoryEmpty(at("dir")));
    // The exception is boost's own type, not errno_exc_t, so a handler for the latter would miss
    // it.
    EXPECT_THROW(CPathUtils::IsDirectoryEmpty(at("missing")), boost::filesystem::filesystem_error);
}
