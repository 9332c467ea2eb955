// The ZFS fixture itself: fresh pools on files with blanks in their paths, and nothing left behind,
// whether a test passes, fails or crashes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/zfs/mount_table.h"
#include "platform/zfs/tool_output.h"
#include "platform/zfs/tool_runner.h"
#include "tests/support/zfs_pool_test.h"

namespace {

using test_support::zfs_test_environment_t;

std::vector<std::string> pool_names() {
    const auto listed = zfsstandin::run_tool(zfsstandin::kRealZpool, {"list", "-H", "-o", "name"});
    EXPECT_TRUE(listed.succeeded()) << listed.error_text();
    return zfsstandin::split_lines(listed.out);
}

bool has_pool(const std::string& name) {
    for (const auto& p : pool_names()) {
        if (p == name) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> mounts_below(const std::string& folder) {
    std::vector<std::string> below;
    for (const auto& m : zfsstandin::read_zfs_mounts()) {
        if (m.folder.compare(0, folder.size() + 1, folder + "/") == 0) {
            below.push_back(m.folder);
        }
    }
    return below;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

class ZfsPoolTestFixture : public test_support::ZfsPoolTest {};

TEST_F(ZfsPoolTestFixture, GivesEachTestAFreshPoolOnSparseFilesWithBlanksInTheirPaths) {
    EXPECT_EQ(pool().name().rfind("kvt_" + std::to_string(::getpid()) + "_", 0), 0u) << pool().name();
    EXPECT_TRUE(has_pool(pool().name()));
    ASSERT_EQ(pool().devices().size(), 1u);
    const std::string& device = pool().devices().front();
    EXPECT_EQ(device.rfind(folder() + "/", 0), 0u);
    EXPECT_NE(device.find(' '), std::string::npos);
    struct stat st;
    ASSERT_EQ(::stat(device.c_str(), &st), 0);
    EXPECT_LT(st.st_blocks * 512, st.st_size);  // sparse
    EXPECT_EQ(mounts_below(folder()), std::vector<std::string>{pool().mountpoint()});
}

TEST(ZfsTestEnvironment, NamesTheBuiltStandIns) {
    struct stat st;
    EXPECT_EQ(::stat((zfs_test_environment_t::front_command_folder() + "/zfs").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR));
    EXPECT_EQ(zfs_test_environment_t::stand_in_library_folder() + "/libzfs.so",
              zfs_test_environment_t::stand_in_library());
    EXPECT_TRUE(exists(zfs_test_environment_t::stand_in_library()));
    EXPECT_EQ(zfs_test_environment_t::path_with_front_command().rfind(
                  zfs_test_environment_t::front_command_folder() + ":", 0),
              0u);
}

TEST(ZfsTestPool, DestroyTakesBindMountsAndDatasetsAlong) {
    const auto& zfs = zfs_test_environment_t::get();
    if (!zfs.is_available()) {
        GTEST_SKIP() << zfs.unavailable_reason();
    }
    test_support::temp_folder_t folder("kavor zfs test." + std::to_string(::getpid()));
    test_support::zfs_test_pool_t pool(folder.path(), {});
    ASSERT_TRUE(zfsstandin::run_tool(zfsstandin::kRealZfs, {"create", pool.name() + "/inner"}).succeeded());
    const std::string bind = folder.path() + "/bound here";
    ASSERT_EQ(::mkdir(bind.c_str(), 0755), 0);
    ASSERT_TRUE(
        zfsstandin::run_tool(zfsstandin::kMountProgram, {"--bind", pool.mountpoint() + "/inner", bind})
            .succeeded());
    EXPECT_EQ(mounts_below(folder.path()).size(), 3u);

    pool.destroy();
    EXPECT_FALSE(has_pool(pool.name()));
    EXPECT_TRUE(mounts_below(folder.path()).empty());
    pool.destroy();  // a second time does nothing
}

// Runs one disabled helper test of this executable in a child process, which writes its pool and
// folder into `record` and then fails or crashes.
zfsstandin::tool_result_t run_helper(const std::string& test, const std::string& record) {
    zfsstandin::child_launch_t launch;
    launch.path = "/proc/self/exe";
    launch.args = {"--gtest_filter=ZfsPoolTestHelper.DISABLED_" + test, "--gtest_also_run_disabled_tests"};
    launch.env = {{"KAVOR_ZFS_HELPER_RECORD", record}};
    return zfsstandin::run_tool(launch);
}

std::vector<std::string> read_record(const std::string& path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return zfsstandin::split_lines(text.str());
}

TEST(ZfsPoolTestCleanup, DestroysThePoolOfAFailedTest) {
    const auto& zfs = zfs_test_environment_t::get();
    if (!zfs.is_available()) {
        GTEST_SKIP() << zfs.unavailable_reason();
    }
    test_support::temp_folder_t scratch("kavor zfs record");
    const std::string record = scratch.path() + "/record";
    const auto run = run_helper("FailsAfterRecordingItsPool", record);
    EXPECT_EQ(run.status.code, 1) << run.out;
    const auto lines = read_record(record);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FALSE(has_pool(lines[0]));
    EXPECT_FALSE(exists(lines[1]));
}

TEST(ZfsPoolTestCleanup, DestroysThePoolOfACrashedTestOnTheNextCheck) {
    const auto& zfs = zfs_test_environment_t::get();
    if (!zfs.is_available()) {
        GTEST_SKIP() << zfs.unavailable_reason();
    }
    test_support::temp_folder_t scratch("kavor zfs record");
    const std::string record = scratch.path() + "/record";
    const auto run = run_helper("CrashesAfterRecordingItsPool", record);
    EXPECT_EQ(run.status.code, 86) << run.status.describe();
    const auto lines = read_record(record);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(has_pool(lines[0]));

    // The check destroys a stale pool only in a turn: this test's, taken after its helper's.
    const int turn = zfs.lock_test_turn();
    const auto check = zfsstandin::run_tool("/bin/bash", {zfs_test_environment_t::fixture_script(), "check"});
    ::close(turn);
    EXPECT_TRUE(check.succeeded()) << check.error_text();
    EXPECT_FALSE(has_pool(lines[0]));
    EXPECT_TRUE(mounts_below(lines[1]).empty());
    EXPECT_FALSE(exists(lines[1]));
}

// Helpers for the cleanup tests above; they run only in the child those tests start.
class ZfsPoolTestHelper : public test_support::ZfsPoolTest {
protected:
    void record_pool() {
        const char* path = std::getenv("KAVOR_ZFS_HELPER_RECORD");
        ASSERT_NE(path, nullptr);
        std::ofstream(path) << pool().name() << "\n" << folder() << "\n";
    }
};

TEST_F(ZfsPoolTestHelper, DISABLED_FailsAfterRecordingItsPool) {
    record_pool();
    FAIL() << "failing on purpose";
}

TEST_F(ZfsPoolTestHelper, DISABLED_CrashesAfterRecordingItsPool) {
    record_pool();
    ::_exit(86);  // no TearDown, no destructor: as if the process had crashed
}

}  // namespace
