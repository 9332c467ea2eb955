// The removals of shares, datasets and backups, failing one step at a time (the fault gate of
// service/tests/agent_fault_gate.h, a database step held locked): after the failure and after a
// repeat the shares' rule holds, and the repeat completes the removal. The real agents in the
// sandbox, a zfs-fuse pool made there.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/database/snapshots_table.h"
#include "service/storage/storage_manager.h"
#include "service/storage/tests/storage_rule_test_support.h"

namespace {

using test_support::kDay;
using test_support::kEveryFailingStep;
using test_support::names_t;
using test_support::row_names;
using test_support::zfs_snapshot_names;

class RemovalTableSandboxTest : public test_support::StorageRuleSandboxTest,
                                public ::testing::WithParamInterface<std::string> {
protected:
    // A share exported to two hosts with the given backups, each a day older than the next.
    void share_with_backups(const std::string& share, const std::string& mountPoint, const names_t& backups) {
        storage::CreateShare(share, share, {"host1", "host2"}, boost::none, boost::none, mountPoint, "", true,
                             true);
        for (size_t i = 0; i < backups.size(); ++i) {
            backup(share, share, backups[i], now_ - static_cast<int64_t>(backups.size() - i) * kDay);
        }
    }
    void expect_table(const test_support::failing_call_t& operation, size_t least_points) {
        test_support::expect_every_failing_step_keeps_the_rule(operation, database_path(), pool().name(),
                                                               {folder(), plain("")}, folder(), {GetParam()},
                                                               least_points);
    }
};

// The snapshots are destroyed one by one and their rows deleted at the end: a repeat after a
// failure past the first snapshot finds the snapshot, or the dataset, gone from ZFS and counts it
// as removed.
TEST_P(RemovalTableSandboxTest, EveryFailingStepOfRemoveShareWithBackupsKeepsTheRuleAndARepeatCompletesIt) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string share = pool().name() + "/removed";
    share_with_backups(share, plain("removed"), {"b1", "b2"});
    // As the handler calls it (doNotThrow by default): the repeat of a removal that completed
    // although a reply was lost finds nothing left to remove. Each row goes as its snapshot or
    // dataset does: the backups listed after a failure are those ZFS still has.
    test_support::failing_call_t removal{[&] {
                                             storage::RemoveShare(share, true, true);
                                             return !database::LoadShare(share, database_path()) &&
                                                    !test_support::zfs_exists(share);
                                         },
                                         [&] {
                                             share_with_backups(share, plain("removed"), {"b1", "b2"});
                                         }};
    removal.rows_name_only_what_zfs_has = true;
    expect_table(removal, 4);
}

// A restored share lives in a clone of its backup, mounted over its own dataset, which holds that
// backup: the removal takes both, the clone first, with every snapshot and row of either.
TEST_P(RemovalTableSandboxTest, EveryFailingStepOfRemoveShareWithBackupsOfARestoredShareKeepsTheRule) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string share = pool().name() + "/restored";
    const auto make = [&] {
        share_with_backups(share, plain("restored"), {"b1"});
        ASSERT_TRUE(storage::RestoreFromSnapshot(share, "b1").isSucceeded);
        backup(share, share + ":_:b1", "b2", now_);
    };
    make();
    test_support::failing_call_t removal{[&] {
                                             storage::RemoveShare(share, true, true);
                                             return !database::LoadShare(share, database_path()) &&
                                                    !test_support::zfs_exists(share) &&
                                                    !test_support::zfs_exists(share + ":_:b1");
                                         },
                                         make};
    removal.rows_name_only_what_zfs_has = true;
    expect_table(removal, 4);
}

// Each share's export goes before its dataset, so that a failure in between leaves no export over
// the host's own folder, and a repeat completes a share whose dataset went already.
TEST_P(RemovalTableSandboxTest, EveryFailingStepOfRemoveAllSharesKeepsTheRuleAndARepeatCompletesIt) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string first = pool().name() + "/first";
    const std::string second = pool().name() + "/second";
    auto make = [&] {
        share_with_backups(first, plain("first"), {"b1"});
        share_with_backups(second, mount("second"), {});
    };
    make();
    test_support::failing_call_t removal{[&] {
                                             storage::RemoveAllShares();
                                             return true;
                                         },
                                         make};
    removal.rows_name_only_what_zfs_has = true;
    expect_table(removal, 4);
}

// A destroy whose reply was lost, or whose row could not be deleted, left ZFS without the
// snapshot: the repeat counts it as removed and deletes its row, instead of failing on it again
// while the share's backups list it.
TEST_P(RemovalTableSandboxTest, EveryFailingStepOfRetentionKeepsTheRuleAndARepeatCompletesIt) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string share = pool().name() + "/kept";
    const std::vector<int64_t> ages = {10, 9, 8, 0};  // days; the last one stays
    auto make = [&] {
        for (size_t i = 0; i < ages.size(); ++i) {
            const std::string name = "b" + std::to_string(i);
            if (!database::LoadSnapshot(name, share, database_path())) {
                backup(share, share, name, now_ - ages[i] * kDay);
            }
        }
    };
    storage::CreateShare(share, share, {"host1"}, boost::none, boost::none, plain("kept"), "", true, true);
    make();
    test_support::failing_call_t retention{
        [&] {
            storage::RemoveBackups(share, 1, 3, [&] { return test_support::at(now_); });
            // A removal that failed is reported on its row.
            for (const SSnapshotInfo& row : database::LoadSnapshots(share, database_path())) {
                if (row.status == ESnapshotStatus::FailedToRemove) {
                    return false;
                }
            }
            return row_names(database::LoadSnapshots(share, database_path())) == names_t{"b3"} &&
                   zfs_snapshot_names(share) == names_t{"b3"};
        },
        make};
    retention.rows_name_only_what_zfs_has = true;
    expect_table(retention, 3);
}

INSTANTIATE_TEST_SUITE_P(FailingSteps, RemovalTableSandboxTest, ::testing::ValuesIn(kEveryFailingStep),
                         test_support::failing_step_name);

}  // namespace
