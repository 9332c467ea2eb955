// The restore, copy and loop methods through the service's invoke dispatcher when a step fails
// and when they are called again: a failure is answered as one, the share stays served as its row
// says, and a repeat completes the call without writing a row twice. The real ZFS and NFS agents
// at their fixed paths, a pool made in the sandbox, the sandbox's real exportfs.
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/zfs/tool_runner.h"
#include "service/database/datasets_table.h"
#include "service/database/session_table.h"
#include "service/database/shares_table.h"
#include "service/database/snapshots_table.h"
#include "service/handlers/handler_clock.h"
#include "service/handlers/tests/handler_test_support.h"
#include "service/storage/storage_manager.h"
#include "service/tests/agent_fault_gate.h"
#include "service/tests/agents_sandbox_test.h"
#include "tests/support/temp_folder.h"

namespace {

using test_support::call_method;
using test_support::failed_reply;
using test_support::input;
using test_support::output;
using test_support::succeeded_reply;
using test_support::value;

std::string client_hosts(const std::vector<std::string>& names) {
    std::string items;
    for (const std::string& name : names) {
        items += "<value Val=\"" + name + "\" />";
    }
    return "<clientHosts>" + items + "</clientHosts>";
}

std::string export_table() {
    return zfsstandin::run_tool("/usr/sbin/exportfs", {"-s"}).out;
}

std::vector<std::string> zfs_listed(const std::string& pool) {
    std::vector<std::string> names;
    std::istringstream lines(
        zfsstandin::run_tool(zfsstandin::kRealZfs, {"list", "-H", "-o", "name", "-t", "all", "-r", pool})
            .out);
    std::string name;
    while (std::getline(lines, name)) {
        names.push_back(name);
    }
    return names;
}

class RepeatHandlersSandboxTest : public test_support::AgentsSandboxTest {
protected:
    void SetUp() override {
#ifndef KAVOR_NFS_AGENT
        GTEST_SKIP() << "the NFS agent is not built";
#endif
        test_support::AgentsSandboxTest::SetUp();
    }
    // A folder whose path has no blank: zfs-fuse unshares such a path when it unmounts the
    // dataset there.
    std::string plain(const std::string& name) {
        if (!plain_) {
            plain_ = std::make_unique<test_support::temp_folder_t>("kavor-plain");
        }
        return plain_->path() + "/" + name;
    }
    std::string create_share(const std::string& dataset, const std::string& mountPoint) {
        return call_method("CreateShare", input(value("dataset", dataset) + client_hosts({"host1", "host2"}) +
                                                value("mountPoint", mountPoint)));
    }
    std::string create_backup(const std::string& dataset, const std::string& snapshot) {
        return call_method("CreateBackup", input(value("dataset", dataset) + value("snapshot", snapshot)));
    }
    std::vector<std::string> rows_of(const std::string& zfsDataset) {
        std::vector<std::string> names;
        for (const SSnapshotInfo& row : database::LoadAllSnapshots(database_path())) {
            if (row.zfsDataset == zfsDataset) {
                names.push_back(row.snapshot);
            }
        }
        return names;
    }

private:
    std::unique_ptr<test_support::temp_folder_t> plain_;
};

const std::string kSucceeded = value("succeeded", "true");

// The session records the failed restore; the caller was told it succeeded.
TEST_F(RepeatHandlersSandboxTest, ARestoreFromItsOwnBackupThatFailsAnswersFailedWithTheSessionsReason) {
    if (!inside()) {
        return;
    }
    const std::string dataset = pool().name() + "/share";
    ASSERT_NE(create_share(dataset, folder() + "/share").find(kSucceeded), std::string::npos);
    ASSERT_NE(create_backup(dataset, "b1").find(kSucceeded), std::string::npos);
    std::ofstream(folder() + "/share/file") << "after b1";

    // The clone is made and cannot be moved to the share's mount point.
    test_support::agent_fault_gate_t gate(folder());
    gate.fail("before", "SetDatasetMountpoint", 1);
    const std::string reply =
        call_method("RestoreFromBackup", input(value("dataset", dataset) + value("snapshot", "b1")));
    gate.clear();
    const std::vector<SSessionInfo> sessions =
        database::LoadSessionsByType(dataset, 0, "Restore", database_path());
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_FALSE(sessions[0].isSucceeded);
    EXPECT_NE(sessions[0].errorMessage.find(test_support::injected_failure("SetDatasetMountpoint")),
              std::string::npos)
        << sessions[0].errorMessage;
    EXPECT_EQ(reply, failed_reply("Failed to restore backup snapshot b1, dataset " + dataset +
                                  " due to: " + sessions[0].errorMessage));
    EXPECT_EQ(database::LoadShare(dataset, database_path())->zfsDataset, dataset);
}

// A send into an exported share unmounts its dataset for the receive, and zfs-fuse unshares the
// mount point with it: the share is exported again as its row says.
TEST_F(RepeatHandlersSandboxTest, ARestoreFromAnotherDatasetLeavesTheShareExportedAsItsRowSays) {
    if (!inside()) {
        return;
    }
    const std::string source = pool().name() + "/source";
    const std::string target = pool().name() + "/target";
    ASSERT_NE(create_share(source, folder() + "/source").find(kSucceeded), std::string::npos);
    ASSERT_NE(create_backup(source, "b1").find(kSucceeded), std::string::npos);
    const std::string point = plain("target");
    ASSERT_NE(create_share(target, point).find(kSucceeded), std::string::npos);
    ASSERT_NE(export_table().find(point + "  host1("), std::string::npos) << export_table();

    const std::string reply = call_method(
        "RestoreFromBackup",
        input(value("dataset", target) + value("sourceDataset", source) + value("snapshot", "b1")));
    EXPECT_EQ(reply, succeeded_reply({{"sequenceNumber", output(reply, "sequenceNumber")}}));
    const std::string table = export_table();
    EXPECT_NE(table.find(point + "  host1("), std::string::npos) << table;
    EXPECT_NE(table.find(point + "  host2("), std::string::npos) << table;
}

// The repeat of a copy whose send is done finds the snapshot received and records it once, so
// that the share can be removed with its backups afterwards.
TEST_F(RepeatHandlersSandboxTest, ARepeatedCopyRecordsItsSnapshotOnceAndTheShareIsRemovedWithItsBackups) {
    if (!inside()) {
        return;
    }
    const std::string source = pool().name() + "/source";
    ASSERT_NE(create_share(source, folder() + "/source").find(kSucceeded), std::string::npos);
    ASSERT_NE(create_backup(source, "b1").find(kSucceeded), std::string::npos);
    struct Case {
        const char* name;
        std::string dataset;
        std::function<std::string()> call;
        std::string fail;    // the command that fails the first call, none when it succeeds
        std::string repeat;  // the repeat's reply; empty: succeeded
    };
    const std::string copied = pool().name() + "/copied";
    const std::string temporary = pool().name() + "/temporary";
    const std::string refused = pool().name() + "/refused";
    auto restore = [&] {
        return call_method(
            "RestoreFromBackup",
            input(value("dataset", copied) + value("sourceDataset", source) + value("snapshot", "b1")));
    };
    auto temporary_share = [&](const std::string& dataset) {
        return [&, dataset] {
            return call_method("CreateTemporaryShare",
                               input(value("dataset", dataset) + value("sourceDataset", source) +
                                     value("sourceSnapshot", "b1")));
        };
    };
    ASSERT_NE(create_share(copied, plain("copied")).find(kSucceeded), std::string::npos);
    const Case cases[] = {
        {"a restore from another dataset", copied, restore, "", ""},
        // Its export fails after the send; the repeat completes it.
        {"a temporary share", temporary, temporary_share(temporary), "ExportDir", ""},
        {"a temporary share that was made", refused, temporary_share(refused), "",
         failed_reply("Failed to create share " + refused + " due to: Share " + refused + " already exists")},
    };
    test_support::agent_fault_gate_t gate(folder());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gate.clear();
        if (!c.fail.empty()) {
            gate.fail("before", c.fail, 1);
        }
        const std::string first = c.call();
        EXPECT_EQ(first.find(kSucceeded) != std::string::npos, c.fail.empty()) << first;
        gate.clear();
        const std::string again = c.call();
        if (c.repeat.empty()) {
            EXPECT_NE(again.find(kSucceeded), std::string::npos) << again;
        } else {
            EXPECT_EQ(again, c.repeat);
        }
        EXPECT_EQ(rows_of(c.dataset), std::vector<std::string>{"b1"});
        const std::string removed =
            call_method("RemoveShare", input(value("dataset", c.dataset) + value("withBackups", "true")));
        EXPECT_NE(removed.find(kSucceeded), std::string::npos) << removed;
        EXPECT_TRUE(rows_of(c.dataset).empty());
        EXPECT_FALSE(database::LoadDataset(c.dataset, database_path()));
    }
    EXPECT_EQ(zfs_listed(pool().name()), (std::vector<std::string>{pool().name(), source, source + "@b1"}));
}

// A loop backup whose send failed, before or after its receive, answers failed; its target goes
// with its rows, and the repeat sends the backup, whose received snapshot has its row.
TEST_F(RepeatHandlersSandboxTest, ALoopBackupWhoseSendFailsAnswersFailedAndItsRepeatSendsTheBackup) {
    if (!inside()) {
        return;
    }
    const std::string source = pool().name() + "/source";
    ASSERT_NE(create_share(source, folder() + "/source").find(kSucceeded), std::string::npos);
    ASSERT_NE(create_backup(source, "b1").find(kSucceeded), std::string::npos);
    struct Case {
        const char* name;
        std::string fail;  // the command failed before the agent runs it
        time_t clock;
    };
    const Case cases[] = {
        {"the send", "SendSnapshot", 1709647629},
        {"after the receive", "GetSnapshotSendingStatistics", 1709651229},
    };
    test_support::agent_fault_gate_t gate(folder());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string targetPath = plain("loop" + std::to_string(c.clock));
        const std::string target = source + "_loop_" + util::CDateTime(c.clock).ToString("%d%m%Y_%H%M%S");
        const std::string arguments = input(value("dataset", source) + value("targetPath", targetPath));
        handlers::set_handler_clock([&] { return util::CDateTime(c.clock); });
        gate.clear();
        gate.fail("before", c.fail, 1);
        const std::string failed = call_method("BackupShareToLoop", arguments);
        gate.clear();
        EXPECT_EQ(failed.find("<errorMessage value=\"Failed to backup share to loop device: sourceDataset: " +
                              source + ", targetDataset: " + target + ", due to: "),
                  failed.find("<errorMessage"))
            << failed;
        EXPECT_NE(failed.find(test_support::injected_failure(c.fail)), std::string::npos) << failed;
        EXPECT_NE(failed.find(value("succeeded", "false")), std::string::npos) << failed;
        EXPECT_EQ(zfs_listed(pool().name()),
                  (std::vector<std::string>{pool().name(), source, source + "@b1"}));
        EXPECT_FALSE(database::LoadDataset(target, database_path()));
        EXPECT_TRUE(rows_of(target).empty());
        EXPECT_EQ(database::LoadSnapshot("b1", source, database_path())->status, ESnapshotStatus::NotSync);

        const std::string sent = call_method("BackupShareToLoop", arguments);
        handlers::set_handler_clock({});
        const SSnapshotInfo b1 = *database::LoadSnapshot("b1", source, database_path());
        EXPECT_EQ(b1.status, ESnapshotStatus::Synchronized);
        EXPECT_EQ(sent, succeeded_reply({{"snapshotInfo", SnapshotInfoToXml(b1)}}));
        EXPECT_EQ(rows_of(target), std::vector<std::string>{"b1"});
        EXPECT_TRUE(database::LoadDataset(target, database_path()));
        // The next loop backup has its own snapshot to send.
        storage::RemoveDataset(target);
        SSnapshotInfo waiting = b1;
        waiting.status = ESnapshotStatus::NotSync;
        database::SetSnapshotSyncStatus(waiting, database_path());
    }
}

}  // namespace
