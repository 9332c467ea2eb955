// The operations beside the shares' own that a killed service may leave half done - a loop
// backup, a send into an exported share (RestoreFromBackup with a sourceDataset), a backup - each
// killed with SIGKILL at every step in a process of its own (kavor-storage-call), then the start's
// work: the rule holds before any repeat, and the repeat, as the central server sends it,
// completes. And an agent killed alone while the service lives: the failure names it with its
// signal, and the repeat completes. The real agents in the sandbox, a zfs-fuse pool made there.
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/zfs/front_commands.h"
#include "service/database/datasets_table.h"
#include "service/database/session_table.h"
#include "service/database/shares_table.h"
#include "service/database/snapshots_table.h"
#include "service/storage/share_lock.h"
#include "service/storage/storage_manager.h"
#include "service/storage/tests/storage_rule_test_support.h"
#include "tests/support/file_text.h"
#include "tests/support/what_of.h"

namespace {

using test_support::killed_call_t;
using test_support::read_file;
using test_support::rule_breaches;
using test_support::what_of;
using test_support::zfs_exists;

size_t count_of(const std::vector<std::string>& commands, const std::string& method) {
    return static_cast<size_t>(std::count(commands.begin(), commands.end(), method));
}

// The Backup or Send sessions of `snapshot` from `source` stored as succeeded.
size_t succeeded_sessions(const std::string& db, const std::string& source, ESessionType type,
                          const std::string& snapshot) {
    size_t count = 0;
    for (const SSessionInfo& session :
         database::LoadSessionsByType(source, 0, SessionTypeToString(type), db)) {
        count += session.snapshot == snapshot && session.isSucceeded ? 1 : 0;
    }
    return count;
}

// The forced full receive that a repeat would make is only made up by the front command where
// the target holds the stream's snapshot already: there the repeat must meet zfs-fuse's own
// answer (a real ZFS refuses that receive).
struct receive_retry_off_t {
    explicit receive_retry_off_t(bool off) : off_(off) {
        if (off_) {
            ::setenv(zfsstandin::kReceiveRetryVariable, "off", 1);
        }
    }
    ~receive_retry_off_t() {
        if (off_) {
            ::unsetenv(zfsstandin::kReceiveRetryVariable);
        }
    }
    const bool off_;
};

class KillTableSandboxTest : public test_support::StorageRuleSandboxTest,
                             public ::testing::WithParamInterface<std::string> {
protected:
    void expect_table(const killed_call_t& call, size_t least_points) {
        test_support::expect_every_kill_keeps_the_rule_after_the_start(call, database_path(), pool().name(),
                                                                       {folder(), plain("")}, folder(),
                                                                       {GetParam()}, least_points);
    }
};

// Killed after its target's mount point was set, a loop backup left a dataset at targetPath that
// the start recorded, and every repeat (a new target name, the same path) was refused: the start
// undoes the loop backup it was never answered for, and the repeat sends the backup.
TEST_P(KillTableSandboxTest,
       AServiceKilledAtAnyStepOfBackupShareToLoopLeavesTheRuleAndTheRepeatToTheSamePathSends) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string source = source_share();
    const std::string path = plain("loop");
    const std::string killed = source + "_loop_15012027_080000";
    int repeats = 0;
    std::string target;
    expect_table(
        {{"BackupShareToLoop", source, killed, path},
         [&] {
             // The handler names the target after the second of the call.
             target = source + "_loop_15012027_0801" + std::to_string(10 + ++repeats);
             const boost::optional<SSnapshotInfo> sent = storage::BackupShareToLoop(source, target, path);
             return sent && sent->snapshot == "b1" && sent->status == ESnapshotStatus::Synchronized &&
                    read_file(path + "/file") == "in b1";
         },
         [&] {
             for (const std::string& made : {killed, target}) {
                 if (!made.empty() && database::IsDatasetExist(made, database_path())) {
                     storage::RemoveDataset(made);
                 }
             }
             SSnapshotInfo b1 = *database::LoadSnapshot("b1", source, database_path());
             b1.status = ESnapshotStatus::NotSync;
             database::SetSnapshotSyncStatus(b1, database_path());
         }},
        5);
}

// A send into an exported share unexports it for the receive: killed after that, the start serves
// it again. Killed after the receive and before its session was stored, the repeat was refused
// for good ("destination has snapshots"): the start records what arrived, and the repeat counts
// the send as done - one receive in all, one row of the received snapshot.
TEST_P(KillTableSandboxTest,
       AServiceKilledAtAnyStepOfASendIntoAnExportedShareLeavesItServedAndTheRepeatCompletes) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string source = source_share();
    const std::string target = pool().name() + "/target";
    storage::CreateShare(target, target, {"host3"}, boost::none, boost::none, plain("target"), "", true,
                         true);
    bool held = false;
    std::unique_ptr<receive_retry_off_t> retry;
    killed_call_t send{{"Send", source, target, "b1"},
                       [&] {
                           const SSessionInfo session =
                               storage::SendSnapshotAndWait(source, target, "b1", "", true);
                           return session.isSucceeded && read_file(plain("target") + "/file") == "in b1";
                       },
                       [&] { storage::RemoveSnapshot(target, "b1"); }};
    send.before_repeat = [&] {
        held = zfs_exists(target + "@b1");
        retry = std::make_unique<receive_retry_off_t>(held);
    };
    send.repeated = [&](const std::vector<std::string>& commands) {
        retry.reset();
        EXPECT_EQ(count_of(commands, "SendSnapshot"), held ? 0u : 1u);
    };
    expect_table(send, 4);
}

// Killed after ZFS took the snapshot, the start recorded it and every repeat was refused ("dataset
// already exists"): the repeat now answers that backup, with one session.
TEST_P(KillTableSandboxTest, AServiceKilledAtAnyStepOfCreateBackupLeavesTheRuleAndTheRepeatAnswersTheBackup) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string share = pool().name() + "/backed";
    storage::CreateShare(share, share, {"host1"}, boost::none, boost::none, plain("backed"), "", true, true);
    expect_table({{"CreateBackup", share, "b1"},
                  [&] {
                      // As the CreateBackup handler.
                      const storage::share_names_guard_t names({share});
                      boost::optional<SSnapshotInfo> created;
                      const SSessionInfo session =
                          storage::CreateSnapshot(share, storage::GetShare(share).zfsDataset, "b1", created);
                      EXPECT_EQ(succeeded_sessions(database_path(), share, ESessionType::Backup, "b1"), 1u);
                      return session.isSucceeded && created && created->snapshot == "b1" &&
                             created->sequenceNumber > 0;
                  },
                  [&] {
                      storage::RemoveSnapshot(share, "b1");
                      for (const SSessionInfo& session : storage::GetSessions(share, 0, "Backup")) {
                          database::DeleteSession(session, database_path());
                      }
                  }},
                 2);
}

INSTANTIATE_TEST_SUITE_P(Kills, KillTableSandboxTest, ::testing::ValuesIn(test_support::kEveryFailingStep),
                         test_support::failing_step_name);

// ---- An agent killed while the service lives -----------------------------------------------

class KilledAgentSandboxTest : public test_support::StorageRuleSandboxTest {};

// An agent killed during a call was answered as a broken pipe ("Failed to write data into pipe",
// "Couldn't read agent command from pipe"): the failure names the agent and its signal, as a
// failed start does, and the repeat completes. A send whose agent was killed as it answered
// SendSnapshot can only learn what arrived later: its repeat counts a snapshot that arrived as the
// send done - one receive in all, one row - with the front command's making up switched off.
TEST_F(KilledAgentSandboxTest, AnAgentKilledDuringACallIsNamedWithItsSignalAndTheRepeatCompletes) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string source = source_share();
    const std::string target = pool().name() + "/target";
    storage::CreateShare(target, target, {"host3"}, boost::none, boost::none, plain("target"), "", true,
                         true);
    const std::string created = pool().name() + "/created";
    const std::string exported = pool().name() + "/exported";
    const std::vector<std::string> under = {folder(), plain("")};
    const std::string db = database_path();

    struct case_t {
        const char* name;
        const char* agent;  // as the failure names it
        const char* when;
        const char* method;
        std::function<void()> call;
        std::function<void(const std::vector<std::string>& commands)> repeat;
    };
    bool held = false;
    const case_t cases[] = {
        {"the ZFS agent as it answers a send", "ZfsAgent", "after", "SendSnapshot",
         [&] { storage::SendSnapshotAndWait(source, target, "b1", "", true); },
         [&](const std::vector<std::string>& commands) {
             EXPECT_EQ(count_of(commands, "SendSnapshot"), held ? 0u : 1u);
             EXPECT_EQ(succeeded_sessions(db, source, ESessionType::Send, "b1"), 1u);
             EXPECT_EQ(read_file(plain("target") + "/file"), "in b1");
         }},
        {"the ZFS agent before a destroy", "ZfsAgent", "before", "RemoveSnapshot",
         [&] { storage::RemoveSnapshot(target, "b1"); },
         [&](const std::vector<std::string>&) { EXPECT_FALSE(zfs_exists(target + "@b1")); }},
        {"the ZFS agent between two commands", "ZfsAgent", "before", "SetDatasetMountpoint",
         [&] {
             storage::CreateShare(created, created, {"host1"}, boost::none, boost::none, plain("created"), "",
                                  true, true);
         },
         [&](const std::vector<std::string>&) {
             EXPECT_TRUE(test_support::exported_to(plain("created"), "host1"));
         }},
        {"the NFS agent during an export", "NfsAgent", "after", "ExportDir",
         [&] {
             storage::CreateShare(exported, exported, {"host2"}, boost::none, boost::none, plain("exported"),
                                  "", true, true);
         },
         [&](const std::vector<std::string>&) {
             EXPECT_TRUE(test_support::exported_to(plain("exported"), "host2"));
         }},
    };
    ASSERT_EQ(rule_breaches(db, pool().name(), under, true), "");
    test_support::agent_fault_gate_t gate(folder());
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        gate.clear();
        gate.kill_agent(c.when, c.method, 1);
        const std::string failure = what_of(c.call);
        gate.clear();
        EXPECT_NE(failure.find(std::string("Agent ") + c.agent + " (PID "), std::string::npos) << failure;
        EXPECT_NE(failure.find(") ended during the command (signal 9)"), std::string::npos) << failure;
        // What the killed agent started goes on without it.
        test_support::wait_for_the_end_of(pool().name());
        gate.end_agents();
        EXPECT_EQ(rule_breaches(db, pool().name(), under, false), "");
        held = zfs_exists(target + "@b1");
        {
            const receive_retry_off_t retry(held);
            EXPECT_EQ(what_of(c.call), "<nothing thrown>");
        }
        c.repeat(gate.commands());
        EXPECT_EQ(rule_breaches(db, pool().name(), under, true), "");
    }
}

}  // namespace
