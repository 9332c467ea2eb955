/*
 * Runs the grant functions against real files in a temporary folder and reads the resulting modes
 * back. One test covers the throwing form on a directory, a link and a file; the other covers the
 * form that logs.
 */
#include "plugin/locks/access_permissions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/file_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using test_support::mode_of;

TEST(GrantAllAccessPermissions, OpensAFileOrDirectoryToAllAndRefusesALinkAtItsPlace) {
    test_support::temp_folder_t folder("kavor grant");
    const std::string file = folder.path() + "/file";
    const std::string directory = folder.path() + "/directory";
    const std::string link = folder.path() + "/link";
    test_support::write_file(file, "x");
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);

    // A mask of 077 would strip the group and other bits from a mode given at creation. The second
    // SetUmask call both restores the old mask and returns the one in force, which shows that the
    // grant left it at 077.
    const mode_t previous = plug_common::SetUmask(077);
    plug_common::GrantAllAccessPermissions(directory);
    EXPECT_EQ(plug_common::SetUmask(previous), 077u);
    EXPECT_EQ(mode_of(directory), 0777u);

    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    EXPECT_EQ(
        test_support::what_of([&] { plug_common::GrantAllAccessPermissions(link); }),
        "Operation not supported\nUnable to grant all access permissions for file or directory " + link);
    // The refusal must come before the link's target is touched, so the file still has the 0600
    // set above; granting on its real path then works.
    EXPECT_EQ(mode_of(file), 0600u);
    plug_common::GrantAllAccessPermissions(file);
    EXPECT_EQ(mode_of(file), 0777u);
}

TEST(GrantAllAccessPermissions, LogsTheFailureOfItsLoggingForm) {
    test_support::temp_folder_t folder("kavor grant");
    const std::string missing = folder.path() + "/missing";
    test_support::log_capture_t capture;
    plug_common::GrantAllAccessPermissions(missing, std::nothrow);
    EXPECT_EQ(capture.bodies(),
              "plugin_co| Unable to safely grant all access permissions to file or directory " + missing +
                  ". No such file or directory\n");
}

}  // namespace
