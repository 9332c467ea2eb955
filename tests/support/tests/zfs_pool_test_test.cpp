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

using test_support::ZfsTestEnvironment;

std::vector<std::string> PoolNames() {
    const auto listed = zfsstandin::RunTool(zfsstandin::kRealZpool, {"list", "-H", "-o", "name"});
    EXPECT_TRUE(listed.Succeeded()) << listed.ErrorText();
    return zfsstandin::SplitLines(listed.out);
}

bool HasPool(const std::string& name) {
    for (const auto& p : PoolNames()) {
        if (p == name) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> MountsBelow(const std::string& folder) {
    std::vector<std::string> below;
    for (const auto& m : zfsstandin::ReadZfsMounts()) {
        if (m.folder.compare(0, folder.size() + 1, folder + "/") == 0) {
            below.push_back(m.folder);
        }
    }
    return below;
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

class ZfsPoolTestFixture : public test_support::ZfsPoolTest {};

TEST_F(ZfsPoolTestFixture, GivesEachTestAFreshPoolOnSparseFilesWithBlanksInTheirPaths) {
    EXPECT_EQ(Pool().Name().rfind("kvt_" + std::to_string(::getpid()) + "_", 0), 0u) << Pool().Name();
    EXPECT_TRUE(HasPool(Pool().Name()));
    ASSERT_EQ(Pool().Devices().size(), 1u);
    const std::string& device = Pool().Devices().front();
    EXPECT_EQ(device.rfind(Folder() + "/", 0), 0u);
    EXPECT_NE(device.find(' '), std::string::npos);
    struct stat st;
    ASSERT_EQ(::stat(device.c_str(), &st), 0);
    EXPECT_LT(st.st_blocks * 512, st.st_size);  // sparse
    EXPECT_EQ(MountsBelow(Folder()), std::vector<std::string>{Pool().Mountpoint()});
}

TEST(ZfsTestEnvironment, NamesTheBuiltStandIns) {
    struct stat st;
    EXPECT_EQ(::stat((ZfsTestEnvironment::FrontCommandFolder() + "/zfs").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR));
    EXPECT_EQ(ZfsTestEnvironment::StandInLibraryFolder() + "/libzfs.so",
              ZfsTestEnvironment::StandInLibrary());
    EXPECT_TRUE(Exists(ZfsTestEnvironment::StandInLibrary()));
    EXPECT_EQ(
        ZfsTestEnvironment::PathWithFrontCommand().rfind(ZfsTestEnvironment::FrontCommandFolder() + ":", 0),
        0u);
}

TEST(ZfsTestPool, DestroyTakesBindMountsAndDatasetsAlong) {
    const auto& zfs = ZfsTestEnvironment::Get();
    if (!zfs.IsAvailable()) {
        GTEST_SKIP() << zfs.UnavailableReason();
    }
    test_support::TempFolder folder("kavor zfs test." + std::to_string(::getpid()));
    test_support::ZfsTestPool pool(folder.Path(), {});
    ASSERT_TRUE(zfsstandin::RunTool(zfsstandin::kRealZfs, {"create", pool.Name() + "/inner"}).Succeeded());
    const std::string bind = folder.Path() + "/bound here";
    ASSERT_EQ(::mkdir(bind.c_str(), 0755), 0);
    ASSERT_TRUE(zfsstandin::RunTool(zfsstandin::kMountProgram, {"--bind", pool.Mountpoint() + "/inner", bind})
                    .Succeeded());
    EXPECT_EQ(MountsBelow(folder.Path()).size(), 3u);

    pool.Destroy();
    EXPECT_FALSE(HasPool(pool.Name()));
    EXPECT_TRUE(MountsBelow(folder.Path()).empty());
    pool.Destroy();  // a second time does nothing
}

// Runs one disabled helper test of this executable in a child process, which writes its pool and
// folder into `record` and then fails or crashes.
zfsstandin::ToolResult RunHelper(const std::string& test, const std::string& record) {
    zfsstandin::ChildLaunch launch;
    launch.path = "/proc/self/exe";
    launch.args = {"--gtest_filter=ZfsPoolTestHelper.DISABLED_" + test, "--gtest_also_run_disabled_tests"};
    launch.env = {{"KAVOR_ZFS_HELPER_RECORD", record}};
    return zfsstandin::RunTool(launch);
}

std::vector<std::string> ReadRecord(const std::string& path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return zfsstandin::SplitLines(text.str());
}

TEST(ZfsPoolTestCleanup, DestroysThePoolOfAFailedTest) {
    const auto& zfs = ZfsTestEnvironment::Get();
    if (!zfs.IsAvailable()) {
        GTEST_SKIP() << zfs.UnavailableReason();
    }
    test_support::TempFolder scratch("kavor zfs record");
    const std::string record = scratch.Path() + "/record";
    const auto run = RunHelper("FailsAfterRecordingItsPool", record);
    EXPECT_EQ(run.status.code, 1) << run.out;
    const auto lines = ReadRecord(record);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FALSE(HasPool(lines[0]));
    EXPECT_FALSE(Exists(lines[1]));
}

TEST(ZfsPoolTestCleanup, DestroysThePoolOfACrashedTestOnTheNextCheck) {
    const auto& zfs = ZfsTestEnvironment::Get();
    if (!zfs.IsAvailable()) {
        GTEST_SKIP() << zfs.UnavailableReason();
    }
    test_support::TempFolder scratch("kavor zfs record");
    const std::string record = scratch.Path() + "/record";
    const auto run = RunHelper("CrashesAfterRecordingItsPool", record);
    EXPECT_EQ(run.status.code, 86) << run.status.Describe();
    const auto lines = ReadRecord(record);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(HasPool(lines[0]));

    const auto check = zfsstandin::RunTool("/bin/bash", {ZfsTestEnvironment::FixtureScript(), "check"});
    EXPECT_TRUE(check.Succeeded()) << check.ErrorText();
    EXPECT_FALSE(HasPool(lines[0]));
    EXPECT_TRUE(MountsBelow(lines[1]).empty());
    EXPECT_FALSE(Exists(lines[1]));
}

// Helpers for the cleanup tests above; they run only in the child those tests start.
class ZfsPoolTestHelper : public test_support::ZfsPoolTest {
protected:
    void RecordPool() {
        const char* path = std::getenv("KAVOR_ZFS_HELPER_RECORD");
        ASSERT_NE(path, nullptr);
        std::ofstream(path) << Pool().Name() << "\n" << Folder() << "\n";
    }
};

TEST_F(ZfsPoolTestHelper, DISABLED_FailsAfterRecordingItsPool) {
    RecordPool();
    FAIL() << "failing on purpose";
}

TEST_F(ZfsPoolTestHelper, DISABLED_CrashesAfterRecordingItsPool) {
    RecordPool();
    ::_exit(86);  // no TearDown, no destructor: as if the process had crashed
}

}  // namespace
