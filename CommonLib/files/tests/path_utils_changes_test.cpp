/*
 * Runs the CPathUtils calls that change or walk the file system (create, chmod, chown, link,
 * rename, delete, list, copy) against real files under the fixture's root, where at() turns a
 * relative name into a full path. Each test changes the tree, then looks at modes, contents and
 * links through separate helpers, so a call is not judged by its own report. Failures are mostly
 * compared as whole texts: the reason comes first, and later lines name the operation and its
 * arguments. Steps inside a test build on each other, so their order matters.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/path_utils.h"
#include "CommonLib/files/tests/path_fixture.h"
#include "CommonLib/threads/errno_exc.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

namespace fs = boost::filesystem;

using test_support::mode_of;
using test_support::read_file;
using test_support::umask_guard_t;
using test_support::write_file;
using CPathUtilsChanges = test_support::PathFixture;

// Counts matches that do not overlap, because each search resumes behind the last match: "aa" in
// "aaa" gives 1. The part must not be empty, since an empty one would be found at the same
// position forever.
size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

}  // namespace

TEST_F(CPathUtilsChanges, CreateDirectoryGivesEachLevelTheExactModeAndListsWhatItMade) {
    // Under this mask a plain mkdir with 0775 would give 0755 (0775 & ~022). Seeing 0775 below
    // therefore shows that the requested mode is applied in spite of the mask.
    umask_guard_t mask(022);
    std::vector<std::string> created;
    CPathUtils::CreateDirectory(at("a/b/c"), true, 0775, created);
    // Parents come before their children in the list, so walking it backwards gives an order in
    // which the directories could be removed again.
    EXPECT_EQ(created, (std::vector<std::string>{at("a"), at("a/b"), at("a/b/c")}));
    for (const char* level : {"a", "a/b", "a/b/c"}) {
        SCOPED_TRACE(level);
        EXPECT_EQ(mode_of(at(level)), 0775u);
    }

    // A second run finds everything in place: nothing made, modes kept.
    CPathUtils::Chmod(at("a/b"), 0700);
    // The list still holds the three paths of the first run. Emptying it makes the check below
    // speak for the second run alone.
    created.clear();
    CPathUtils::CreateDirectory(at("a/b/c"), true, 0755, created);
    EXPECT_TRUE(created.empty());
    // 0700 differs from both requested modes, 0775 and 0755, so a chmod on a level that already
    // exists would show here.
    EXPECT_EQ(mode_of(at("a/b")), 0700u);
}

// An existing path of another type counts as "already there": no exception is thrown and nothing
// is changed. A caller that needs a directory has to test the type itself.
TEST_F(CPathUtilsChanges, CreateDirectoryLeavesAnExistingNonDirectoryAlone) {
    ::chmod(at("file").c_str(), 0600);
    // The requested 0777 is far from the file's 0600, so any mode change would be visible.
    CPathUtils::CreateDirectory(at("file"), true, 0777);
    EXPECT_TRUE(CPathUtils::IsRegularFile(at("file")));
    EXPECT_EQ(mode_of(at("file")), 0600u);
}

// Three ways to fail, each with its own reason line: mkdir itself, the existence test before it,
// and the check of the argument. The last is a plain runtime_exc_t, as no system call is involved.
TEST_F(CPathUtilsChanges, CreateDirectoryWithoutParentsFailsWithEveryLevelsLine) {
    const std::string path = at("missing/x");
    try {
        CPathUtils::CreateDirectory(path, false, 0750);
        FAIL() << "a directory was made without its parent";
    } catch (const posix::errno_exc_t& e) {
        // The code survives the added context lines, so callers can still branch on errno after
        // catching the exception.
        EXPECT_EQ(e.get_error_code(), ENOENT);
        // The mode is printed in octal without its leading zero: 0750 appears as [750]. The full
        // path stands in both lines, first for the failed step and then for the whole call with
        // its arguments.
        EXPECT_EQ(std::string(e.what()), std::string(std::strerror(ENOENT)) +
                                             "\nUnable to create directory [" + path +
                                             "].\n--tr:CPathUtils: Failed to create directory (path = [" +
                                             path + "], parents = [false], mode = [750]).");
    }
    // Below a regular file the existence test fails at the deepest level first.
    const std::string below_file = at("file/x/y");
    // With parents allowed, the deepest level is examined before its parents. Looking up
    // "file/x/y" through a regular file gives ENOTDIR, which is an error and not a "missing"
    // answer, so no parent is tried. The omitted mode shows up as its default, 755.
    EXPECT_EQ(
        test_support::what_of<posix::errno_exc_t>([&] { CPathUtils::CreateDirectory(below_file, true); }),
        std::string(std::strerror(ENOTDIR)) + "\n--tr:CPathUtils: Failed to check whether [" + below_file +
            "] exists.\n--tr:CPathUtils: Failed to create directory (path = [" + below_file +
            "], parents = [true], mode = [755]).");
    // Called with the path alone, so the text also pins down both defaults: parents = [false] and
    // mode = [755].
    EXPECT_EQ(
        test_support::what_of<exc::runtime_exc_t>([] { CPathUtils::CreateDirectory(""); }),
        "Path is not set.\n--tr:CPathUtils: Failed to create directory (path = [], parents = [false], mode = "
        "[755]).");
}

// The text carries the octal digits of the request, 0644 as [644], along with the errno text for
// the missing path.
TEST_F(CPathUtilsChanges, ChmodFailsForAMissingPath) {
    const std::string path = at("missing");
    EXPECT_EQ(test_support::what_of<posix::errno_exc_t>([&] { CPathUtils::Chmod(path, 0644); }),
              std::string(std::strerror(ENOENT)) + "\n--tr:CPathUtils: Failed to do chmod [644] for file [" +
                  path + "].");
}

// The warning depends on the requested mode, not on whether a directory gets made: "dir" exists
// already and is still warned about. 0777 contains the write bit for others (0002), 0755 does not.
TEST_F(CPathUtilsChanges, CreateDirectoryWarnsOfWritableForOthersAtEveryLevelVisited) {
    test_support::log_capture_t capture;
    CPathUtils::CreateDirectory(at("dir"), true, 0777);
    // Comparing the whole captured log shows a single warning. The search stops at "dir" because
    // it exists, so the directories above it add no lines of their own.
    EXPECT_EQ(capture.bodies(), "         | Create directory with permission allow to write for other.\n");
    CPathUtils::CreateDirectory(at("dir"), true, 0755);
    // The capture holds the output of both calls. A count that is still 1 means the second call,
    // with 0755, added no warning.
    EXPECT_EQ(count_of(capture.bodies(), "allow to write"), 1u);
}

TEST_F(CPathUtilsChanges, ChownSetsIdsAndLooksUpTheGroupBeforeTheUser) {
    // Giving a file to another user needs root's rights, so the successful changes are tried only
    // then. The failure checks below run for every user.
    if (::geteuid() == 0) {
        // The two ids differ, so swapping user and group by mistake would fail the checks below.
        CPathUtils::Chown(at("file"), 1, 2);
        struct stat st {};
        ASSERT_EQ(::stat(at("file").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 1u);
        EXPECT_EQ(st.st_gid, 2u);
        // The overload with names has to turn them into ids first. The owner is 1 at this point,
        // so reading 0 afterwards proves that this call took effect.
        CPathUtils::Chown(at("file"), "root", "root");
        ASSERT_EQ(::stat(at("file").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
    }
    const std::string missing = at("missing");
    // The missing path is reported before any question of rights comes up, so the text is the same
    // for root and for other users.
    EXPECT_EQ(test_support::what_of<posix::errno_exc_t>([&] { CPathUtils::Chown(missing, 0, 0); }),
              std::string(std::strerror(ENOENT)) + "\nFailed to change owner for directory: " + missing +
                  ".\n--tr:CPathUtils: Failed to change owner UID on [0] and GID on [0] for file [" +
                  missing + "].");

    // Both names are unknown on purpose: the one that is complained about is the one looked up
    // first.
    const std::string by_names = test_support::what_of(
        [&] { CPathUtils::Chown(at("file"), "kavor-no-such-user", "kavor-no-such-group"); });
    EXPECT_NE(by_names.find("No group found with name: [kavor-no-such-group]"), std::string::npos)
        << by_names;
    // Equal results from find and rfind mean that the user's name occurs no more than once, in the
    // line that repeats the arguments. A lookup failure naming the user in the same form would add
    // a second occurrence.
    EXPECT_EQ(by_names.find("kavor-no-such-user]"), by_names.rfind("kavor-no-such-user]")) << by_names;
    // The empty user name is refused before the group "g" is looked up; otherwise the reason line
    // would speak of an unknown group.
    EXPECT_EQ(
        test_support::what_of<exc::runtime_exc_t>([&] { CPathUtils::Chown(at("file"), "", "g"); }),
        "User name is empty.\n--tr:CPathUtils: Failed to change owner on [] and group on [g] for file [" +
            at("file") + "].");
    EXPECT_EQ(
        test_support::what_of<exc::runtime_exc_t>([&] { CPathUtils::Chown(at("file"), "u", ""); }),
        "Group name is empty.\n--tr:CPathUtils: Failed to change owner on [u] and group on [] for file [" +
            at("file") + "].");
}

TEST_F(CPathUtilsChanges, LinksKeepTheirTargetAsGivenAndRefuseEmptyNames) {
    CPathUtils::CreateHardLink(at("hard"), at("file"));
    // Compares the identity of the files, not their bytes, so a copy in place of a hard link would
    // fail.
    EXPECT_TRUE(fs::equivalent(at("hard"), at("file")));
    // The target is a bare name and is stored as such, neither made absolute nor checked against
    // the working directory. It is resolved later from the directory that holds the link.
    CPathUtils::CreateSymbolicLink(at("soft"), "file");
    EXPECT_EQ(fs::read_symlink(at("soft")).string(), "file");
    // In the first row both names are empty, which fixes the order of the checks: the link name is
    // tested before the target.
    struct Case {
        const char* name;
        std::string link;
        std::string target;
        std::string text;
    } cases[] = {
        {"no link name", "", "",
         "Link filename is empty.\n--tr:CPathUtils: Failed to create symbolic link [] with target []."},
        {"no target", "l", "",
         "Link target path is empty.\n--tr:CPathUtils: Failed to create symbolic link [l] with target []."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>(
                      [&] { CPathUtils::CreateSymbolicLink(c.link, c.target); }),
                  c.text);
    }
    // "hard" was made at the top of this test and already leads to the same file, yet a second
    // attempt is still EEXIST. Creating a hard link is not repeatable without deleting it first.
    EXPECT_EQ(test_support::what_of<posix::errno_exc_t>(
                  [&] { CPathUtils::CreateHardLink(at("hard"), at("file")); }),
              std::string(std::strerror(EEXIST)) + "\n--tr:CPathUtils: Failed to create hard link [" +
                  at("hard") + "] with target [" + at("file") + "].");
}

TEST_F(CPathUtilsChanges, RenameNeverReplacesATarget) {
    // Source and target are equal, so this returns without an error although the path does not
    // exist. The comparison of the names must therefore come before the existence checks that the
    // table below tests.
    CPathUtils::Rename(at("missing"), at("missing"));
    write_file(at("other"), "o");
    struct Case {
        std::string source;
        std::string target;
        std::string text;
    } cases[] = {
        {at("missing"), at("new"), "Source path is not exist."},
        {at("file"), at("other"), "Target path currently exist."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Unlike most other texts here, the context line of Rename has no "--tr:" mark, so it has
        // to be matched in this exact form.
        EXPECT_EQ(
            test_support::what_of<exc::runtime_exc_t>([&] { CPathUtils::Rename(c.source, c.target); }),
            c.text + "\nCPathUtils: Failed to rename file from [" + c.source + "] to [" + c.target + "].");
    }
    // The refusal came before anything was touched: the target still has its own content.
    // rename(2) alone would have replaced it silently.
    EXPECT_EQ(read_file(at("other")), "o");
    // "new" is free because the first row failed without creating it. The content "x" seen under
    // the new name is that of the fixture's file.
    CPathUtils::Rename(at("file"), at("new"));
    EXPECT_EQ(read_file(at("new")), "x");
    EXPECT_FALSE(fs::exists(at("file")));
}

TEST_F(CPathUtilsChanges, DeleteRemovesLinksNotTheirTargetsAndIgnoresMissingPaths) {
    // Deleting what is not there succeeds with either value of the flag, so cleanup code can call
    // this without testing first.
    CPathUtils::Delete(at("missing"), false);
    CPathUtils::Delete(at("missing"), true);
    write_file(at("dir/f"), "f");

    // Without the recursive flag a directory that has entries is an error. Only the context line
    // is searched for, starting at its line break, so the wording of the reason above it stays
    // open.
    const std::string text = test_support::what_of([&] { CPathUtils::Delete(at("dir"), false); });
    EXPECT_NE(text.find("\nCPathUtils: Failed to delete file or directory [" + at("dir") + "]."),
              std::string::npos)
        << text;
    EXPECT_TRUE(fs::exists(at("dir/f")));

    fs::create_directories(at("tree/sub"));
    // This link leads out of the tree that is about to be deleted. A recursive delete that
    // followed it would take "dir/f" along, which the last check would notice.
    fs::create_symlink(at("dir"), at("tree/sub/outside"));
    CPathUtils::Delete(at("tree"), true);
    EXPECT_FALSE(fs::exists(at("tree")));
    EXPECT_TRUE(fs::exists(at("dir/f")));
}

TEST_F(CPathUtilsChanges, ListDirectoryGoesBreadthFirstAndNeverEntersLinks) {
    fs::create_directories(at("dir/a/b"));
    write_file(at("dir/a/b/deep"), "");
    write_file(at("dir/top"), "");
    write_file(at("dir/a/middle"), "");
    // A link to a sibling that has content. Entering it would add "link/b", "link/middle" and
    // "link/b/deep", which makes 9 entries in place of 6.
    fs::create_symlink(at("dir/a"), at("dir/link"));

    std::vector<std::string> listed = CPathUtils::ListDirectory(at("dir"), true);
    // Must stop the test on failure, because the iterator ranges and the index 5 below rely on
    // there being six entries: 3 in "dir", 2 in "dir/a" and 1 in "dir/a/b".
    ASSERT_EQ(listed.size(), 6u);
    // Each directory's entries in the file system's order, then those of the next directory.
    std::vector<std::string> first(listed.begin(), listed.begin() + 3);
    std::vector<std::string> second(listed.begin() + 3, listed.begin() + 5);
    // Order within one directory is up to the file system, so each group is sorted by itself.
    // Sorting the whole list would hide whether the levels come in the right order.
    std::sort(first.begin(), first.end());
    std::sort(second.begin(), second.end());
    EXPECT_EQ(first, (std::vector<std::string>{at("dir/a"), at("dir/link"), at("dir/top")}));
    EXPECT_EQ(second, (std::vector<std::string>{at("dir/a/b"), at("dir/a/middle")}));
    EXPECT_EQ(listed[5], at("dir/a/b/deep"));

    // Without recursion "dir/a" is still listed, as an entry, but its contents are not.
    listed = CPathUtils::ListDirectory(at("dir"), false);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{at("dir/a"), at("dir/link"), at("dir/top")}));
}

// A folder that cannot be read gives an empty list and a warning, not an exception. From the
// result alone a caller cannot tell a missing folder from an empty one.
TEST_F(CPathUtilsChanges, ListDirectoryOfAMissingFolderIsEmptyWithOneWarning) {
    test_support::log_capture_t capture;
    EXPECT_TRUE(CPathUtils::ListDirectory(at("missing"), true).empty());
    const std::string log = capture.bodies();
    // Counts the level marks over the whole log, so a second warning with a different text would
    // fail as well.
    EXPECT_EQ(count_of(log, "WARN|"), 1u) << log;
    EXPECT_NE(log.find("WARN|CPathUtils: Failed to enumerate directory: [" + at("missing") + "]."),
              std::string::npos)
        << log;
}

TEST_F(CPathUtilsChanges, CopyFileGivesTheSourcesModeAndRefusesExistingTargets) {
    ::chmod(at("file").c_str(), 0640);
    // Longer than the source's single byte on purpose: overwriting without truncation would leave
    // "xld and longer".
    write_file(at("target"), "old and longer");
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>(
                  [&] { CPathUtils::CopyFile(at("file"), at("target"), false, false); }),
              "Target path already exist.\n--tr:CPathUtils: Failed to copy file from [" + at("file") +
                  "] to [" + at("target") + "].");
    EXPECT_EQ(read_file(at("target")), "old and longer");

    // The third argument permits replacing an existing target. The target also takes over the
    // source's mode, 0640, along with the bytes.
    CPathUtils::CopyFile(at("file"), at("target"), true, false);
    EXPECT_EQ(read_file(at("target")), "x");
    EXPECT_EQ(mode_of(at("target")), 0640u);

    // The fourth argument has the missing parents "new" and "new/chain" made. They get 0755, not
    // the mode of the copied file. The source path runs through a link and "..", which the copy
    // has to accept.
    CPathUtils::CopyFile(at("link to dir/../file"), at("new/chain/copy"), true, true);
    EXPECT_EQ(read_file(at("new/chain/copy")), "x");
    EXPECT_EQ(mode_of(at("new/chain")), 0755u);

    // Both flags are set, so neither an existing target nor a missing parent can be the cause: a
    // directory as source is refused in its own right.
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>(
                  [&] { CPathUtils::CopyFile(at("dir"), at("d2"), true, true); }),
              "Source path is directory.\n--tr:CPathUtils: Failed to copy file from [" + at("dir") +
                  "] to [" + at("d2") + "].");
}

// Links inside the source are followed, so the copy holds real files and directories. That makes a
// link to an ancestor dangerous: entering it would copy the tree into itself without end.
TEST_F(CPathUtilsChanges, CopyDirectoryFollowsLinksAndSurvivesALinkToAnAncestor) {
    fs::create_directories(at("src/sub/deeper"));
    write_file(at("src/sub/deeper/f"), "deep");
    write_file(at("src/top"), "top");
    ::chmod(at("src/top").c_str(), 0600);
    fs::create_symlink(at("src/top"), at("src/top link"));
    // Following this leads from "src/sub" back to "src", which contains "sub" again.
    fs::create_symlink(at("src"), at("src/sub/back to src"));

    CPathUtils::CopyDirectory(at("src"), at("copy"), false, true);
    EXPECT_EQ(read_file(at("copy/sub/deeper/f")), "deep");
    EXPECT_EQ(mode_of(at("copy/top")), 0600u);
    // The link became a file of its own with the target's content, so the copy does not depend on
    // the source staying in place.
    EXPECT_FALSE(fs::is_symlink(at("copy/top link")));
    EXPECT_EQ(read_file(at("copy/top link")), "top");
    // The link to the ancestor ends as an empty directory: its place in the tree is made, but the
    // walk does not go down into it again.
    EXPECT_TRUE(fs::is_directory(at("copy/sub/back to src")));
    EXPECT_TRUE(CPathUtils::IsDirectoryEmpty(at("copy/sub/back to src")));
    EXPECT_EQ(mode_of(at("copy/sub")), 0755u);

    // The fourth argument is recursion here, not the making of parents as in CopyFile. Without it
    // the files of the top level are copied, and subdirectories are made but stay empty.
    CPathUtils::CopyDirectory(at("src"), at("flat"), false, false);
    EXPECT_TRUE(CPathUtils::IsDirectoryEmpty(at("flat/sub")));
    EXPECT_EQ(read_file(at("flat/top")), "top");

    // The source itself is judged without following it, so a link to a directory is refused,
    // although links found inside a source are followed.
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>(
                  [&] { CPathUtils::CopyDirectory(at("link to dir"), at("x"), true, true); }),
              "Source path is not directory.\n--tr:CPathUtils: Failed to copy directory from [" +
                  at("link to dir") + "] to [" + at("x") + "].");
    // "copy" is left over from the first call, and the third argument is false, so an existing
    // target directory is refused and not merged into.
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>(
                  [&] { CPathUtils::CopyDirectory(at("src"), at("copy"), false, true); }),
              "Target path already exist.\n--tr:CPathUtils: Failed to copy directory from [" + at("src") +
                  "] to [" + at("copy") + "].");
}

// A file that cannot be copied ends the work on its directory with a warning. CopyDirectory
// returns normally, so the caller has no exception to learn of the incomplete copy from.
TEST_F(CPathUtilsChanges, CopyDirectorySkipsTheRestOfADirectoryWhereAFileFails) {
    fs::create_directories(at("src/sub"));
    write_file(at("src/only"), "o");
    write_file(at("src/sub/f"), "f");
    // The place of "only" in the target is a non-empty directory, which no copy may replace.
    fs::create_directories(at("copy/only/x"));

    test_support::log_capture_t capture;
    CPathUtils::CopyDirectory(at("src"), at("copy"), true, true);
    // The warning names the source directory being read, not the file that failed.
    EXPECT_NE(capture.bodies().find("WARN|CPathUtils: Failed to enumerate directory: [" + at("src") + "]."),
              std::string::npos)
        << capture.bodies();
    // The obstacle survives even though overwriting was allowed. Nothing is asserted about
    // "copy/sub/f", as entries come in the file system's order.
    EXPECT_TRUE(fs::is_directory(at("copy/only/x")));
}
