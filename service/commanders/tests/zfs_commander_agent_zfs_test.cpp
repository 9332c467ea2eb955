// The ZFS commander against the real kavorzfsagent program on a real pool (zfs-fuse on file
// vdevs, with the ZFS fixture's stand-in library and front command), as the service runs it:
// a configuration with FIPS mode off and the agent's log in the test's folder.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/commanders/zfs_commander.h"
#include "service/config/service_config.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"
#include "tests/support/zfs_pool_test.h"

namespace {

using commanders::zfs::CZfsCommander;
using commanders::zfs::EZfsMountpointType;
using commanders::zfs::EZfsSessionStatus;

// As in the service process: a write to an agent that has gone fails instead of ending it.
const bool kSigpipeIgnored = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;

class ZfsCommanderAgentTest : public test_support::ZfsPoolTest {
protected:
    void SetUp() override {
        test_support::ZfsPoolTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The agent inherits these: the stand-in libzfs.so and the `zfs` front command.
        ::setenv("PATH", test_support::zfs_test_environment_t::path_with_front_command().c_str(), 1);
        ::setenv("LD_LIBRARY_PATH", test_support::zfs_test_environment_t::stand_in_library_folder().c_str(),
                 1);
        const std::string config = folder() + "/KavorTpxConfig";
        std::ofstream(config) << "FipsMode = no\nBaseLogPath = " << folder() << "\n";
        CServiceConfig::Instance().Load(config);
    }

    commanders::agent_timing_t timing() const {
        commanders::agent_timing_t timing;
        timing.exit_wait.poll_ms = 50;
        return timing;
    }

    std::unique_ptr<CZfsCommander> start() {
        return std::make_unique<CZfsCommander>(KAVOR_ZFS_AGENT, timing());
    }
};

TEST_F(ZfsCommanderAgentTest, DrivesDatasetsSnapshotsAndASendSession) {
    const std::string source = pool().name() + "/a share";
    const std::string target = pool().name() + "/copy";
    auto zfs = start();

    zfs->CreateDataset(source);
    const auto info = zfs->GetDatasetInfo(source);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, source);
    EXPECT_EQ(info->poolName, pool().name());
    EXPECT_FALSE(info->isSnapshot);
    ASSERT_TRUE(info->mountpoint);
    EXPECT_EQ(info->mountpoint->type, EZfsMountpointType::Zfs);
    EXPECT_FALSE(info->mountpoint->path.empty());

    zfs->SetDatasetCompression(source, "lzjb");
    EXPECT_EQ(zfs->GetDatasetInfo(source)->compression, "lzjb");

    zfs->CreateSnapshot(source, "s1");
    const std::vector<std::string> snapshots = zfs->ListSnapshots(source);
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_NE(snapshots[0].find("s1"), std::string::npos);

    const uint64_t estimate = zfs->EstimateSnapshotSending(source, "s1", "");
    EXPECT_GT(estimate, 0u);
    const std::string session = zfs->SendSnapshot(source, target, "s1", "", false);
    ASSERT_FALSE(session.empty());
    boost::optional<commanders::zfs::SZfsSessionInfo> found;
    for (int i = 0; i < 600; ++i) {  // the send runs in the agent; look until it has ended
        found = zfs->FindSession(session);
        if (!found || found->status != EZfsSessionStatus::Running) {
            break;
        }
        ::usleep(100 * 1000);
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->status, EZfsSessionStatus::Finished);
    const auto statistics = zfs->GetSnapshotSendingStatistics(session);
    EXPECT_GT(statistics.first, 0u);
    EXPECT_TRUE(zfs->GetDatasetInfo(target));

    // The received copy stays to the pool's destruction: zfs-fuse may call a file system busy
    // for a while after a receive.
    zfs->RemoveSnapshot(source, "s1");
    EXPECT_TRUE(zfs->ListSnapshots(source).empty());
    const std::string scratch = pool().name() + "/scratch";
    zfs->CreateDataset(scratch);
    zfs->RemoveDataset(scratch);
    EXPECT_NE(test_support::what_of([&] { zfs->GetDatasetInfo(scratch); }).find("Command failed due to: "),
              std::string::npos);
}

TEST_F(ZfsCommanderAgentTest, FailedCommandLeavesTheCommanderUsableAndExitEndsTheAgentCleanly) {
    test_support::log_capture_t capture;
    pid_t pid = 0;
    {
        auto zfs = start();
        pid = zfs->GetProcess()->GetPid();
        const std::string missing = pool().name() + "/missing";
        const std::string text = test_support::what_of([&] { zfs->GetDatasetInfo(missing); });
        EXPECT_EQ(text.rfind("Command failed due to: ", 0), 0u) << text;
        EXPECT_NE(text.find("--tr:Failed to get list datasets"), std::string::npos) << text;
        EXPECT_FALSE(zfs->ListPools().empty());
        EXPECT_EQ(zfs->GetProcess()->GetExitCode(), 0);
    }
    const std::string log = capture.bodies();
    EXPECT_EQ(log.find("Killing Agent."), std::string::npos) << log;
    EXPECT_EQ(log.find("Exit code updated for '" + std::to_string(pid)), std::string::npos) << log;
    EXPECT_EQ(log.find("ZFS agent shutdown failed"), std::string::npos) << log;
}

}  // namespace
