// The start-up synchronisation against the real ZFS agent at its fixed path, on a real pool.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/commanders/zfs_commander.h"
#include "service/database/datasets_table.h"
#include "service/database/snapshots_table.h"
#include "service/storage/storage_sync.h"
#include "service/tests/agents_sandbox_test.h"
#include "tests/support/log_capture.h"

namespace {

// The sync records every pool the daemon serves, and other runs' pools may be there: a test
// counts the rows of its own pool alone.
bool in_pool(const std::string& dataset, const std::string& pool) {
    return dataset.compare(0, pool.size() + 1, pool + "/") == 0;
}

class StorageSyncSandboxTest : public test_support::AgentsSandboxTest {
protected:
    size_t own_snapshot_rows() {
        size_t count = 0;
        for (const SSnapshotInfo& row : database::LoadAllSnapshots(database_path())) {
            count += in_pool(row.zfsDataset, pool().name()) ? 1 : 0;
        }
        return count;
    }
    size_t own_dataset_rows() {
        size_t count = 0;
        for (const SDatasetInfo& row : database::LoadDatasets(database_path())) {
            count += in_pool(row.dataset, pool().name()) || row.dataset == pool().name() ? 1 : 0;
        }
        return count;
    }
};

TEST_F(StorageSyncSandboxTest, RecordsWhatZfsListsOnceAndSkipsThePool) {
    if (!inside()) {
        return;
    }
    const std::string share = pool().name() + "/share";
    const std::string clone = share + ":_:s1";
    {
        commanders::zfs::CZfsCommander zfs;
        zfs.CreateDataset(share);
        zfs.CreateSnapshot(share, "s1");
        zfs.CloneSnapshot(share, "s1", clone);
        zfs.CreateSnapshot(clone, "s2");
    }
    test_support::log_capture_t capture;
    storage::SyncWithZfs();
    EXPECT_NE(
        capture.bodies().find("tpx      | " + pool().name() + " is a pool. it was skipped for loading\n"),
        std::string::npos)
        << capture.bodies();

    EXPECT_FALSE(database::LoadDataset(pool().name(), database_path()));
    EXPECT_TRUE(database::LoadDataset(share, database_path()));
    EXPECT_TRUE(database::LoadDataset(clone, database_path()));
    const auto own = database::LoadSnapshotByZfsDataset("s1", share, database_path());
    ASSERT_TRUE(own);
    EXPECT_EQ(own->dataset, share);
    const auto cloned = database::LoadSnapshotByZfsDataset("s2", clone, database_path());
    ASSERT_TRUE(cloned);
    EXPECT_EQ(cloned->dataset, share);
    EXPECT_EQ(cloned->zfsDataset, clone);

    storage::SyncWithZfs();
    EXPECT_EQ(own_snapshot_rows(), 2u);
    EXPECT_EQ(own_dataset_rows(), 2u);
}

TEST_F(StorageSyncSandboxTest, RereadsOneDatasetAndReportsWhatItCouldNot) {
    if (!inside()) {
        return;
    }
    const std::string share = pool().name() + "/one";
    commanders::zfs::CZfsCommander(KAVOR_ZFS_AGENT).CreateDataset(share);

    EXPECT_FALSE(storage::SyncDatasetFromZfs(""));
    EXPECT_TRUE(storage::SyncDatasetFromZfs(share));
    EXPECT_TRUE(database::LoadDataset(share, database_path()));

    test_support::log_capture_t capture;
    EXPECT_FALSE(storage::SyncDatasetFromZfs(pool().name() + "/missing"));
    EXPECT_NE(
        capture.bodies().find("tpx      | Failed to sync dataset " + pool().name() + "/missing from ZFS\n"),
        std::string::npos)
        << capture.bodies();
}

}  // namespace
