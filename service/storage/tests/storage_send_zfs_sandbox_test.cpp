// The operations that make datasets from snapshots - a clone, a send into another dataset, a
// temporary share, a loop backup - failing one step at a time (the fault gate of
// service/tests/agent_fault_gate.h, a database step held locked): after the failure and after a
// repeat the shares' rule holds, and the repeat completes the call. The real agents in the
// sandbox, a zfs-fuse pool made there.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/database/shares_table.h"
#include "service/database/snapshots_table.h"
#include "service/storage/storage_manager.h"
#include "service/storage/tests/storage_rule_test_support.h"
#include "tests/support/what_of.h"

namespace {

using test_support::kEveryFailingStep;

class SendTableSandboxTest : public test_support::StorageRuleSandboxTest,
                             public ::testing::WithParamInterface<std::string> {
protected:
    void expect_table(const test_support::failing_call_t& operation, size_t least_points) {
        test_support::expect_every_failing_step_keeps_the_rule(operation, database_path(), pool().name(),
                                                               {folder(), plain("")}, folder(), {GetParam()},
                                                               least_points);
    }
};

// A clone whose `zfs clone` ran but whose reply was lost is this call's: it goes again, so that
// the repeat is not refused ("dataset already exists").
TEST_P(SendTableSandboxTest, EveryFailingStepOfCloneSnapshotToDatasetKeepsTheRuleAndARepeatCompletesIt) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string source = source_share();
    const std::string clone = source + ":_:b1";
    expect_table(
        {[&] { return storage::CloneSnapshotToDataset(source, "b1", plain("clone")).dataset == clone; },
         [&] { storage::RemoveDataset(clone); }},
        2);
}

// RestoreFromBackup with a sourceDataset: a full send into an exported share. A target that holds
// the snapshot of a stored send counts as done (a second full receive would be refused), a send
// cut on its way is waited for and recorded, and the receive, which unmounts the target, leaves
// the share exported again.
TEST_P(SendTableSandboxTest, EveryFailingStepOfASendIntoAnotherShareKeepsTheRuleAndARepeatCompletesIt) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string source = source_share();
    const std::string target = pool().name() + "/target";
    storage::CreateShare(target, target, {"host3"}, boost::none, boost::none, plain("target"), "", true,
                         true);
    expect_table(
        {[&] {
             const SSessionInfo session = storage::SendSnapshotAndWait(source, target, "b1", "", true);
             return session.isSucceeded && test_support::read_file(plain("target") + "/file") == "in b1";
         },
         [&] { storage::RemoveSnapshot(target, "b1"); }},
        4);
}

// The send makes the dataset, CreateShare exports it: a call that failed on the way takes the
// dataset it made away again, so that its repeat is not refused at the send.
TEST_P(SendTableSandboxTest, EveryFailingStepOfCreateTemporaryShareKeepsTheRuleAndARepeatCompletesIt) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string source = source_share();
    const std::string temporary = pool().name() + "/temporary";
    // The last step, the deletion of CreateShare's operation record, only logs its failure: that
    // call made the share, and its repeat is refused as any second one.
    bool made = false;
    expect_table({[&] {
                      if (made) {
                          const std::string refused = test_support::what_of([&] {
                              boost::optional<SSessionInfo> session;
                              storage::CreateTemporaryShare(temporary, source, "b1", {"host1", "host2"},
                                                            boost::none, false, session);
                          });
                          EXPECT_EQ(refused, "Share " + temporary + " already exists");
                          return false;
                      }
                      boost::optional<SSessionInfo> session;
                      const SShareInfo share = storage::CreateTemporaryShare(
                          temporary, source, "b1", {"host1", "host2"}, boost::none, false, session);
                      made = session && session->isSucceeded && share.host == "host1,host2";
                      return made;
                  },
                  [&] {
                      storage::RemoveShare(temporary, true, false);
                      made = false;
                  },
                  [&] { return made; }},
                 5);
}

// A loop backup whose send failed fails: its target goes with its rows, and the snapshot is sent
// by the repeat.
TEST_P(SendTableSandboxTest, EveryFailingStepOfBackupShareToLoopKeepsTheRuleAndARepeatCompletesIt) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string source = source_share();
    const std::string target = source + "_loop_15012027_080000";
    expect_table({[&] {
                      const boost::optional<SSnapshotInfo> sent =
                          storage::BackupShareToLoop(source, target, plain("loop"));
                      return sent && sent->snapshot == "b1" &&
                             sent->status == ESnapshotStatus::Synchronized &&
                             test_support::read_file(plain("loop") + "/file") == "in b1";
                  },
                  [&] {
                      storage::RemoveDataset(target);
                      SSnapshotInfo b1 = *database::LoadSnapshot("b1", source, database_path());
                      b1.status = ESnapshotStatus::NotSync;
                      database::SetSnapshotSyncStatus(b1, database_path());
                  }},
                 5);
}

INSTANTIATE_TEST_SUITE_P(FailingSteps, SendTableSandboxTest, ::testing::ValuesIn(kEveryFailingStep),
                         test_support::failing_step_name);

}  // namespace
