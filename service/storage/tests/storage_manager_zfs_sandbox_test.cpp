// The storage manager as the service runs it: the real agents at "/opt/kavor/tpx" inside the
// sandbox, a zfs-fuse pool made there (its mounts below the sandbox's TMPDIR), the database and
// the agents' logs in the test's folder, the NFS agent exporting with Debian's exportfs on the
// sandbox's private table (client hosts host1 to host4 resolve there).
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/text/string_split.h"
#include "mtl/mtl_command_args.h"
#include "mtl/mtl_feature_set.h"
#include "platform/zfs/tool_runner.h"
#include "service/commanders/tests/scripted_agent.h"
#include "service/config/service_config.h"
#include "service/database/database.h"
#include "service/database/datasets_table.h"
#include "service/database/session_table.h"
#include "service/database/share_operations_table.h"
#include "service/database/shares_table.h"
#include "service/database/snapshots_table.h"
#include "service/storage/operation_record.h"
#include "service/storage/share_lock.h"
#include "service/storage/storage_manager.h"
#include "service/storage/tests/storage_rule_test_support.h"
#include "service/tests/agent_fault_gate.h"
#include "service/tests/agents_sandbox_test.h"
#include "tests/support/file_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"
#include "tests/support/zfs_test_environment.h"
#include "tests/support/zfs_test_pool.h"

namespace {

using test_support::at;
using test_support::exported_at_all;
using test_support::exported_to;
using test_support::exports;
using test_support::failing_call_t;
using test_support::interleave_at_database_step;
using test_support::interleaved_t;
using test_support::kDay;
using test_support::mounted_at;
using test_support::names_t;
using test_support::read_file;
using test_support::row_names;
using test_support::rule_breaches;
using test_support::what_of;
using test_support::zfs_exists;
using test_support::zfs_snapshot_names;

// As in the service process: a write to an agent that has gone fails instead of ending it (the
// scripted test has no fixture that sees to it).
const bool kSigpipeIgnored = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;

// Gives the tests below a suite name of their own; the pool, the folders and the helpers such as
// backup, mount and write come from the base. Each test first asks inside() and returns at once
// when the answer is false, because the pool, the agents and the private export table are there in
// the sandbox and not outside it.
class StorageSandboxTest : public test_support::StorageRuleSandboxTest {};

TEST_F(StorageSandboxTest, BackupIsRecordedWithItsSessionAndAFailedOneOnlyWithItsSession) {
    if (!inside()) {
        return;
    }
    const std::string share = pool().name() + "/s1";
    const SDatasetInfo dataset = dataset_with_share(share);
    EXPECT_EQ(dataset.mountPoint, mount("s1"));

    boost::optional<SSnapshotInfo> row;
    // The share name and the ZFS dataset are passed separately because they differ once a share
    // has been restored to a clone. Here the share still lives in its own dataset, so they are
    // equal. The row comes back through the last argument, the session as the result.
    const SSessionInfo good = storage::CreateSnapshot(share, share, "b1", row);
    EXPECT_TRUE(good.isCompleted);
    EXPECT_TRUE(good.isSucceeded);
    EXPECT_EQ(good.sessionType, ESessionType::Backup);
    EXPECT_EQ(good.sourceDataset, share);
    EXPECT_GT(good.seqNumber, 0u);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, ESnapshotStatus::NotSync);
    EXPECT_EQ(row->dataset, share);
    EXPECT_EQ(row->zfsDataset, share);
    EXPECT_GT(row->sequenceNumber, 0u);
    EXPECT_EQ(zfs_snapshot_names(share), names_t{"b1"});

    // ZFS refuses a name with a second "@": the session records it, the lookup fails after it.
    boost::optional<SSnapshotInfo> none;
    test_support::log_capture_t capture;
    // The name makes the full ZFS name end in "@b@2". The attempt gets its session before the
    // missing snapshot makes the call throw, so the caller sees an exception and an untouched out
    // argument, while the history still shows the failure.
    const std::string failure = what_of([&] { storage::CreateSnapshot(share, share, "b@2", none); });
    EXPECT_NE(failure, "<nothing thrown>");
    EXPECT_FALSE(none);
    EXPECT_NE(capture.bodies().find("ERR |Failed to create snapshot " + share + "@b@2\n"), std::string::npos)
        << capture.bodies();
    const std::vector<SSessionInfo> sessions = storage::GetSessions(share, 0, "Backup");
    ASSERT_EQ(sessions.size(), 2u);
    // Completed and succeeded are separate facts: the failed backup did end, so it counts as
    // completed and carries an error text. Code that wants good backups has to look at the second
    // flag.
    EXPECT_TRUE(sessions[1].isCompleted);
    EXPECT_FALSE(sessions[1].isSucceeded);
    EXPECT_FALSE(sessions[1].errorMessage.empty());
    EXPECT_EQ(row_names(database::LoadSnapshots(share, database_path())), names_t{"b1"});

    // The same backup again (its reply lost): ZFS refuses the name, and the backup that is there
    // is the answer, with its session; no second row, no second session.
    boost::optional<SSnapshotInfo> again;
    const SSessionInfo repeated = storage::CreateSnapshot(share, share, "b1", again);
    EXPECT_TRUE(repeated.isSucceeded);
    EXPECT_EQ(repeated.seqNumber, good.seqNumber);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->sequenceNumber, row->sequenceNumber);
    EXPECT_EQ(row_names(database::LoadSnapshots(share, database_path())), names_t{"b1"});
    // The two sessions are the good b1 and the refused b@2. The repeated b1 added none, which is
    // what lets a caller send the same request again after losing the reply.
    EXPECT_EQ(storage::GetSessions(share, 0, "").size(), 2u);

    // The removed row is returned as it was, and both sides are checked afterwards: the snapshot
    // has to be gone from ZFS and its row from the database, or the two would disagree.
    EXPECT_EQ(storage::RemoveSnapshot(share, "b1").snapshot, "b1");
    EXPECT_TRUE(zfs_snapshot_names(share).empty());
    EXPECT_TRUE(database::LoadSnapshots(share, database_path()).empty());
}

TEST_F(StorageSandboxTest, RetentionRemovesExpiredSnapshotsOutsideTheNewestCount) {
    if (!inside()) {
        return;
    }
    struct Case {
        const char* share;
        std::vector<int64_t> ages;  // in days before now, oldest first
        names_t stays;
    };
    // Both cases keep the newest 3 and allow 3 days. In s1 the count protects b2 to b4, and b0 and
    // b1 are 10 and 5 days old, so both go. In s2 the count would allow b1 to go as well, but it
    // is 2 days old and stays.
    const Case cases[] = {
        {"s1", {10, 5, 2, 1, 0}, {"b2", "b3", "b4"}},
        // The second oldest is not expired: the walk ends there.
        {"s2", {10, 2, 1, 1, 0}, {"b1", "b2", "b3", "b4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.share);
        const std::string share = pool().name() + "/" + c.share;
        dataset_with_share(share);
        for (size_t i = 0; i < c.ages.size(); ++i) {
            // The index gives the name, so b0 is the oldest of each share. Creation times are set
            // back from now_, the same moment that the clock handed to RemoveBackups returns, so
            // the ages stay exact however long the test takes.
            backup(share, share, "b" + std::to_string(i), now_ - c.ages[i] * kDay);
        }
        test_support::log_capture_t capture;
        storage::RemoveBackups(share, 3, 3, [&] { return at(now_); });
        EXPECT_EQ(zfs_snapshot_names(share), c.stays);
        EXPECT_EQ(row_names(database::LoadSnapshots(share, database_path())), c.stays);
        // The log's number is derived from the case: 5 snapshots less 3 that stay makes 2 removed
        // for s1, and 5 less 4 makes 1 for s2.
        const size_t removed = c.ages.size() - c.stays.size();
        EXPECT_NE(capture.bodies().find("RemoveBackups: removed " + std::to_string(removed) + " snapshots\n"),
                  std::string::npos)
            << capture.bodies();
    }
}

TEST_F(StorageSandboxTest, RetentionMarksAHeldSnapshotFailedToRemoveAndGoesOn) {
    if (!inside()) {
        return;
    }
    const std::string share = pool().name() + "/s1";
    dataset_with_share(share);
    // The four snapshots are 20, 19, 18 and 17 days old, all past the 3 days. With a retention
    // count of 1 it is the count alone that saves b3.
    for (int i = 0; i < 4; ++i) {
        backup(share, share, "b" + std::to_string(i), now_ - (20 - i) * kDay);
    }
    // A ZFS hold makes the destroy of a snapshot fail until the hold is released. This gives a
    // real refusal by ZFS for the oldest snapshot, the first one the walk comes to.
    const zfsstandin::tool_result_t held =
        zfsstandin::run_tool(test_support::zfs_test_environment_t::front_command_folder() + "/zfs",
                             {"hold", "keep", share + "@b0"});
    ASSERT_TRUE(held.succeeded()) << held.error_text();

    test_support::log_capture_t capture;
    storage::RemoveBackups(share, 1, 3, [&] { return at(now_); });
    EXPECT_EQ(zfs_snapshot_names(share), (names_t{"b0", "b3"}));
    const std::vector<SSnapshotInfo> rows = database::LoadSnapshots(share, database_path());
    // b0 stays in ZFS and in the table, marked, while b1 and b2 behind it are gone. One snapshot
    // that cannot be removed must not keep all the younger ones alive for good.
    ASSERT_EQ(row_names(rows), (names_t{"b0", "b3"}));
    EXPECT_EQ(rows[0].status, ESnapshotStatus::FailedToRemove);
    EXPECT_NE(capture.bodies().find("ERR |Failed to remove snapshot b0 from dataset " + share + "\n"),
              std::string::npos)
        << capture.bodies();
    EXPECT_NE(capture.bodies().find("RemoveBackups: removed 2 snapshots\n"), std::string::npos);
    // The hold would go on blocking the destroy of b0, and with it that of its dataset, so it is
    // taken off before the test ends.
    zfsstandin::run_tool(test_support::zfs_test_environment_t::front_command_folder() + "/zfs",
                         {"release", "keep", share + "@b0"});
}

TEST_F(StorageSandboxTest, SendsFullThenIncrementalAndMarksARefusedSendFailed) {
    if (!inside()) {
        return;
    }
    const std::string source = pool().name() + "/src";
    const std::string target = pool().name() + "/dst";
    dataset_with_share(source);
    // The target gets a dataset and its row but no share: a send needs the Datasets rows of both
    // ends, not a share at the target.
    storage::CreateDatasetForShare(target, boost::none, boost::none, mount("dst"));

    write(mount("src") + "/one", "first");
    backup(source, source, "b1", now_ - 2 * kDay);
    test_support::log_capture_t capture;
    // The caller does not name a snapshot; SendSnapshot picks the one that is due. Nothing has
    // been sent before, so there is no snapshot to build on and the stream is a full one.
    boost::optional<SSnapshotInfo> sent = storage::SendSnapshot(source, target);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->snapshot, "b1");
    EXPECT_EQ(sent->status, ESnapshotStatus::Synchronized);
    EXPECT_NE(capture.bodies().find("Producing a full backup send: snapshot b1 from dataset " + source +
                                    " to dataset " + target + "\n"),
              std::string::npos)
        << capture.bodies();

    write(mount("src") + "/two", "second");
    backup(source, source, "b2", now_ - kDay);
    // b1 is now marked as synchronized and is present on the target, so it becomes the base of an
    // incremental stream for b2.
    sent = storage::SendSnapshot(source, target);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->snapshot, "b2");
    EXPECT_EQ(sent->status, ESnapshotStatus::Synchronized);
    EXPECT_NE(
        capture.bodies().find("Producing an incremental backup send: snapshot b2 (previous snapshot b1) "
                              "from dataset " +
                              source + " to dataset " + target + "\n"),
        std::string::npos)
        << capture.bodies();
    EXPECT_EQ(read_file(mount("dst") + "/one"), "first");
    EXPECT_EQ(read_file(mount("dst") + "/two"), "second");
    EXPECT_EQ(zfs_snapshot_names(target), (names_t{"b1", "b2"}));
    const std::vector<SSnapshotInfo> received = database::LoadSnapshots(target, database_path());
    ASSERT_EQ(row_names(received), (names_t{"b1", "b2"}));
    EXPECT_EQ(received[1].zfsDataset, target);
    // Each dataset's row keeps its own sending state. The source's b2 is Synchronized, while the
    // row of the received copy is NotSync, since nothing has sent that copy on from the target.
    EXPECT_EQ(received[1].status, ESnapshotStatus::NotSync);
    const std::vector<SSessionInfo> sessions = storage::GetSessions(source, 0, "Send");
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].snapshot, "b1");
    // An empty incremental name in the session means a full send; the second session names b1 as
    // its base.
    EXPECT_EQ(sessions[0].incrementalSnapshot, "");
    EXPECT_EQ(sessions[1].snapshot, "b2");
    EXPECT_EQ(sessions[1].incrementalSnapshot, "b1");
    EXPECT_TRUE(sessions[1].isSucceeded);
    EXPECT_GT(sessions[1].estimatedBytes, 0u);

    // The target changed since b2: the incremental receive without force refuses it.
    write(mount("dst") + "/local", "changed");
    write(mount("src") + "/three", "third");
    backup(source, source, "b3", now_);
    sent = storage::SendSnapshot(source, target);
    // A refused send does not throw: the snapshot is returned with the status Failed, and the same
    // status is stored. A caller that tests the result for being set, and no more, would take this
    // for a success.
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->snapshot, "b3");
    EXPECT_EQ(sent->status, ESnapshotStatus::Failed);
    EXPECT_EQ(database::LoadSnapshot("b3", source, database_path())->status, ESnapshotStatus::Failed);
    EXPECT_NE(capture.bodies().find("ERR |Failed to send snapshot b3 from dataset " + source +
                                    " to dataset " + target + ", ZFS sessionId "),
              std::string::npos)
        << capture.bodies();
    // The receive's own reason reaches the session's record.
    const std::vector<SSessionInfo> all = storage::GetSessions(source, 0, "Send");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_FALSE(all[2].isSucceeded);
    EXPECT_NE(all[2].errorMessage.find("cannot receive"), std::string::npos) << all[2].errorMessage;
    // b1 and b2 are synchronized and b3 has failed, so nothing is left to send. The failed one is
    // not picked again, and the next send has to wait for a new backup.
    EXPECT_FALSE(storage::SendSnapshot(source, target));
}

TEST_F(StorageSandboxTest, SendsInFullToANewTargetAfterAnEarlierSendElsewhere) {
    if (!inside()) {
        return;
    }
    // A loop backup into a new dataset after one into another: the snapshot sent last is not on
    // the new target, so an incremental stream from it could not be received there.
    const std::string source = pool().name() + "/src";
    const std::string first = pool().name() + "/first";
    const std::string second = pool().name() + "/second";
    dataset_with_share(source);
    storage::CreateDatasetForShare(first, boost::none, boost::none, mount("first"));
    write(mount("src") + "/one", "first");
    backup(source, source, "b1", now_ - kDay);
    // This send marks b1 as synchronized in the source's rows. That mark does not say which target
    // received it, which is why the next send must ask the new target what it holds.
    ASSERT_EQ(storage::SendSnapshot(source, first)->status, ESnapshotStatus::Synchronized);

    write(mount("src") + "/two", "second");
    backup(source, source, "b2", now_);
    storage::CreateDatasetForShare(second, boost::none, boost::none, mount("second"));
    test_support::log_capture_t capture;
    // The last synchronized snapshot b1 is on the first target and not on this one, so the send
    // falls back to a full stream of b2.
    const boost::optional<SSnapshotInfo> sent = storage::SendSnapshot(source, second);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->snapshot, "b2");
    EXPECT_EQ(sent->status, ESnapshotStatus::Synchronized);
    const std::string log = capture.bodies();
    EXPECT_NE(log.find("Target dataset " + second + " does not hold the previous snapshot b1\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Producing a full backup send: snapshot b2 from dataset " + source + " to dataset " +
                       second + "\n"),
              std::string::npos)
        << log;
    // The fallback is an ordinary path: the missing base is mentioned in the log, but nothing may
    // be logged as an error.
    EXPECT_EQ(log.find("ERR |"), std::string::npos) << log;
    // A full stream of b2 brings that one snapshot and not its predecessors, so b1 is absent here.
    // The file written before b1 arrives all the same, because b2 contains the whole state of the
    // dataset at its time.
    EXPECT_EQ(zfs_snapshot_names(second), (names_t{"b2"}));
    EXPECT_EQ(read_file(mount("second") + "/one"), "first");
    EXPECT_EQ(read_file(mount("second") + "/two"), "second");
    const std::vector<SSessionInfo> sessions = storage::GetSessions(source, 0, "Send");
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[1].targetDataset, second);
    EXPECT_EQ(sessions[1].snapshot, "b2");
    EXPECT_EQ(sessions[1].incrementalSnapshot, "");
    EXPECT_TRUE(sessions[1].isSucceeded);
}

TEST_F(StorageSandboxTest, SnapshotsTakenInACloneAreRemovedThereAndGoWithTheClone) {
    if (!inside()) {
        return;
    }
    const std::string share = pool().name() + "/s1";
    dataset_with_share(share);
    write(mount("s1") + "/file", "in b1");
    backup(share, share, "b1", now_ - kDay);

    // The clone's name is built from the dataset and the snapshot with ":_:" between them, so b1
    // of "pool/s1" becomes "pool/s1:_:b1". Other tests and the restore rely on this form to find
    // the clone again.
    const SDatasetInfo clone = storage::CloneSnapshotToDataset(share, "b1", mount("clone"));
    EXPECT_EQ(clone.dataset, share + ":_:b1");
    EXPECT_EQ(clone.mountPoint, mount("clone"));
    EXPECT_EQ(read_file(mount("clone") + "/file"), "in b1");
    ASSERT_TRUE(database::LoadDataset(clone.dataset, database_path()));

    // As after a restore: the share's new backups live in the clone.
    backup(share, clone.dataset, "b2", now_);
    backup(share, clone.dataset, "b3", now_);
    EXPECT_EQ(zfs_snapshot_names(clone.dataset), (names_t{"b2", "b3"}));
    // The caller gives the share's name, and the dataset to destroy in comes from the row. Taking
    // the share's own dataset instead would look for b2 where it never was, since that dataset
    // holds b1 alone.
    const SSnapshotInfo removed = storage::RemoveSnapshot(share, "b2");
    EXPECT_EQ(removed.zfsDataset, clone.dataset);
    EXPECT_EQ(zfs_snapshot_names(clone.dataset), names_t{"b3"});
    EXPECT_EQ(zfs_snapshot_names(share), names_t{"b1"});

    // The clone still holds b3, so its removal has to take that snapshot and its row along.
    // Otherwise a row would name a snapshot of a dataset that no longer exists.
    storage::RemoveDataset(clone.dataset);
    EXPECT_FALSE(zfs_exists(clone.dataset));
    EXPECT_FALSE(database::LoadDataset(clone.dataset, database_path()));
    // The share's own snapshot and row stay; the clone's are gone.
    EXPECT_EQ(row_names(database::LoadSnapshots(share, database_path())), names_t{"b1"});
    EXPECT_EQ(zfs_snapshot_names(share), names_t{"b1"});
}

// ---- With the NFS agent -------------------------------------------------------------------

TEST_F(StorageSandboxTest, CreatesAShareExportedToItsHostsAndRefusesItAgain) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string share = pool().name() + "/s1";
    // The blank in the folder's name is intended: the path has to survive the way through the
    // agent into the export table and back.
    const std::string point = mount("s1 point");
    test_support::log_capture_t capture;
    // Compression and deduplication are left out, which gives "off" and false in the created
    // share. The hosts go in as a list and are stored as one text, joined with a comma and no
    // blank.
    const SShareInfo created = storage::CreateShare(share, share, {"host1", "host2"}, boost::none,
                                                    boost::none, point, "", true, false);
    EXPECT_FALSE(created.shareId.IsNull());
    EXPECT_EQ(created.host, "host1,host2");
    EXPECT_EQ(created.compression, "off");
    EXPECT_FALSE(created.isDeduplication);
    EXPECT_EQ(created.mountPoint, point);
    EXPECT_TRUE(exported_to(point, "host1")) << exports();
    EXPECT_TRUE(exported_to(point, "host2")) << exports();
    const boost::optional<SShareInfo> row = database::LoadShare(share, database_path());
    ASSERT_TRUE(row);
    // Comparing the two XML texts covers all the fields they carry at once, so a returned share
    // that differs from its stored row in any of these is noticed.
    EXPECT_EQ(ShareInfoToXml(*row), ShareInfoToXml(created));
    EXPECT_EQ(database::LoadDataset(share, database_path())->mountPoint, point);
    const std::string bodies = capture.bodies();
    EXPECT_NE(bodies.find("Create dataset: " + share), std::string::npos) << bodies;
    EXPECT_NE(bodies.find("Created nfs share " + point + ", client hosts host1, host2\n"), std::string::npos)
        << bodies;

    // The refused call asks for another host, another compression and a disabled share. Had any of
    // it been applied before the refusal, the comparison with the first share or the check for
    // host3 below would show it.
    EXPECT_EQ(what_of([&] {
                  storage::CreateShare(share, share, {"host3"}, std::string("lzjb"), boost::none, boost::none,
                                       "", false, false);
              }),
              "Share " + share + " already exists");
    EXPECT_EQ(ShareInfoToXml(*database::LoadShare(share, database_path())), ShareInfoToXml(created));
    EXPECT_FALSE(exported_to(point, "host3"));

    // With doNotThrowIfExist: the old export goes first, the share keeps its id and mount point,
    // and the new hosts get the export, which its row names.
    const SShareInfo again = storage::CreateShare(share, share, {"host3"}, std::string("lzjb"), true,
                                                  boost::none, "", false, true);
    EXPECT_EQ(again.shareId, created.shareId);
    const SShareInfo stored = *database::LoadShare(share, database_path());
    EXPECT_EQ(ShareInfoToXml(stored), ShareInfoToXml(again));
    EXPECT_EQ(stored.host, "host3");
    EXPECT_EQ(stored.mountPoint, point);
    EXPECT_EQ(stored.compression, "lzjb");
    EXPECT_FALSE(stored.isEnabled);
    EXPECT_TRUE(exported_to(point, "host3")) << exports();
    EXPECT_FALSE(exported_to(point, "host1")) << exports();
    // The helper returns the breaches it found as text, so an empty text means that rows, datasets
    // and exports agree, and a failure prints what does not.
    EXPECT_EQ(rule_breaches(database_path(), pool().name(), {folder()}, true), "");
}

TEST_F(StorageSandboxTest, EmptyHostTextsAreNotExportedToEveryone) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string share = pool().name() + "/s1";
    const std::string point = mount("s1");
    test_support::log_capture_t capture;
    // The empty texts stand on both sides of the real host, so dropping them has to work at the
    // start and at the end of the list. They are left out with a warning, and the call still
    // succeeds for host1.
    storage::CreateShare(share, share, {"", "host1", ""}, boost::none, boost::none, point, "", true, false);
    EXPECT_TRUE(exported_to(point, "host1")) << exports();
    // exportfs lists an export to every host as "*".
    EXPECT_FALSE(exported_to(point, "*")) << exports();
    EXPECT_NE(capture.bodies().find("WARN|Empty client host dropped from the nfs share " + point + "\n"),
              std::string::npos)
        << capture.bodies();
}

TEST_F(StorageSandboxTest, RestoreMovesTheShareToACloneThatItsNewBackupsLiveIn) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string share = pool().name() + "/s1";
    const std::string point = mount("s1");
    storage::CreateShare(share, share, {"host1", "host2"}, boost::none, boost::none, point, "", true, false);
    // The same file is written before and after the backup with different contents. Reading it
    // through the mount point later tells which dataset is mounted there: "in s1" can come from
    // nothing but the state of the snapshot.
    write(point + "/file", "in s1");
    backup(share, share, "s1", now_ - kDay);
    write(point + "/file", "changed after the backup");
    write(point + "/later", "written after the backup");

    // The clone is mounted over the share's dataset, which holds files.
    const SSessionInfo restore = storage::RestoreFromSnapshot(share, "s1");
    EXPECT_TRUE(restore.isCompleted);
    EXPECT_TRUE(restore.isSucceeded) << restore.errorMessage;
    EXPECT_EQ(restore.sessionType, ESessionType::Restore);
    EXPECT_GT(restore.seqNumber, 0u);
    const SShareInfo moved = *database::LoadShare(share, database_path());
    // The restore changes the ZFS dataset of the share and leaves its name and mount point, so
    // clients go on using the same path. The old dataset is not rolled back or removed; the clone
    // lies over it.
    EXPECT_EQ(moved.zfsDataset, share + ":_:s1");
    EXPECT_EQ(moved.mountPoint, point);
    EXPECT_EQ(read_file(point + "/file"), "in s1");
    struct stat later {};
    // stat has to fail: the file was written after the backup, so it is in the old dataset below
    // and must not show through the clone.
    EXPECT_NE(::stat((point + "/later").c_str(), &later), 0);
    EXPECT_TRUE(exported_to(point, "host1")) << exports();
    EXPECT_TRUE(exported_to(point, "host2")) << exports();
    EXPECT_EQ(rule_breaches(database_path(), pool().name(), {folder()}, true), "");

    // The next backup is taken in the clone, and removed there.
    backup(moved.dataset, moved.zfsDataset, "after", now_);
    EXPECT_EQ(zfs_snapshot_names(moved.zfsDataset), names_t{"after"});
    storage::RemoveSnapshot(share, "after");
    EXPECT_TRUE(zfs_snapshot_names(moved.zfsDataset).empty());

    // A second restore of the same snapshot: the clone exists, so the guarded step fails and the
    // session says so.
    const SSessionInfo failed = storage::RestoreFromSnapshot(share, "s1");
    EXPECT_TRUE(failed.isCompleted);
    EXPECT_FALSE(failed.isSucceeded);
    EXPECT_FALSE(failed.errorMessage.empty());
    EXPECT_EQ(storage::GetSessions(share, 0, "Restore").size(), 2u);
    // The clone it could not make is the one the share uses: it stays, exported again.
    EXPECT_EQ(database::LoadShare(share, database_path())->zfsDataset, share + ":_:s1");
    EXPECT_TRUE(zfs_exists(share + ":_:s1"));
    EXPECT_EQ(read_file(point + "/file"), "in s1");
    EXPECT_TRUE(exported_to(point, "host1")) << exports();
    EXPECT_TRUE(exported_to(point, "host2")) << exports();
}

TEST_F(StorageSandboxTest, UpdatingAShareChangesZfsAndTheDatasetRowFirstAndItsMountPointMovesTheShareRow) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string share = pool().name() + "/s1";
    dataset_with_share(share);
    const std::string policy = "<PolicyInfo><Task Name=\"RetentionTask\" RetentionDays=\"7\" /></PolicyInfo>";
    test_support::log_capture_t capture;
    const SShareInfo updated =
        storage::UpdateSharePolicy(share, std::string("lzjb"), boost::none, mount("moved"), policy, false);
    EXPECT_EQ(updated.compression, "lzjb");
    EXPECT_EQ(updated.mountPoint, mount("moved"));
    EXPECT_EQ(updated.policyText, policy);
    EXPECT_FALSE(updated.isEnabled);
    const SShareInfo stored = *database::LoadShare(share, database_path());
    EXPECT_EQ(stored.compression, "lzjb");
    EXPECT_EQ(stored.policyText, policy);
    EXPECT_FALSE(stored.isEnabled);
    EXPECT_EQ(stored.mountPoint, mount("moved"));  // the share follows its dataset
    EXPECT_EQ(stored.host, "host1");
    const SDatasetInfo row = *database::LoadDataset(share, database_path());
    EXPECT_EQ(row.mountPoint, mount("moved"));
    EXPECT_EQ(row.compression, "lzjb");
    write(mount("moved") + "/file", "moved");
    // This asks ZFS itself instead of trusting the row: a file can be written below the path even
    // when nothing is mounted there, so the successful write just before proves little.
    EXPECT_EQ(zfsstandin::run_tool(zfsstandin::kRealZfs, {"get", "-H", "-o", "value", "mounted", share}).out,
              "yes\n");
    EXPECT_NE(capture.bodies().find("Updating dataset: " + share + " old mount point: " + mount("s1") +
                                    ", new mount point " + mount("moved") + "\n"),
              std::string::npos)
        << capture.bodies();

    // The same mount point again sends no mount point; a bad policy fails after ZFS changed.
    test_support::log_capture_t second;
    // The last good call left "lzjb" in both rows. This one changes the compression and fails at
    // the policy, and the rows then differ: the Datasets row says "off", the share's row still
    // "lzjb". ZFS and the Datasets row are therefore changed before the policy is read.
    EXPECT_EQ(what_of([&] {
                  storage::UpdateSharePolicy(share, std::string("off"), boost::none, mount("moved"),
                                             "<Policy/>", true);
              }),
              "XML root node [PolicyInfo] was not found.");
    // The requested mount point equals the current one, so the line about a move must be missing.
    // The second capture is needed because the first one already contains that line.
    EXPECT_EQ(second.bodies().find("old mount point"), std::string::npos) << second.bodies();
    EXPECT_EQ(database::LoadDataset(share, database_path())->compression, "off");
    EXPECT_EQ(database::LoadShare(share, database_path())->compression, "lzjb");
}

TEST_F(StorageSandboxTest, AMovedShareIsExportedAtItsNewMountPointToTheSameHosts) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string share = pool().name() + "/s1";
    storage::CreateShare(share, share, {"host1", "host2"}, boost::none, boost::none, mount("s1"), "", true,
                         false);
    test_support::log_capture_t capture;
    const SShareInfo moved =
        storage::UpdateSharePolicy(share, boost::none, boost::none, mount("moved"), "", true);
    EXPECT_EQ(moved.mountPoint, mount("moved"));
    // The returned share must be the stored one, with the new mount point in both, because the
    // exports are compared with what the row names.
    EXPECT_EQ(ShareInfoToXml(*database::LoadShare(share, database_path())), ShareInfoToXml(moved));
    EXPECT_TRUE(exported_to(mount("moved"), "host1")) << exports();
    EXPECT_TRUE(exported_to(mount("moved"), "host2")) << exports();
    // The old path must be exported to nobody. After the move it is a plain folder of the host,
    // and clients would see that instead of the share.
    EXPECT_FALSE(exported_at_all(mount("s1"))) << exports();
    EXPECT_NE(capture.bodies().find("Removed nfs share " + mount("s1") + "\n"), std::string::npos)
        << capture.bodies();
    EXPECT_NE(capture.bodies().find("Created nfs share " + mount("moved") + ", client hosts host1, host2\n"),
              std::string::npos)
        << capture.bodies();

    // Without its NFS agent the move stops at the old export, and says so; the dataset goes back
    // under the export, so the share is as it was. A second call makes the move.
    const std::string agent = "/opt/kavor/tpx/kavornfsagent";
    // With its program renamed away the NFS agent cannot be started, while the ZFS agent still
    // works. The move therefore gets past the dataset and stops at the first step that touches the
    // exports.
    ASSERT_EQ(::rename(agent.c_str(), (agent + ".away").c_str()), 0);
    // The text holds the causes from the innermost outwards, one to a line, and after "--tr:" the
    // step of the move that failed. It is compared in full because that last part tells the
    // operator which export is concerned.
    EXPECT_EQ(what_of([&] {
                  storage::UpdateSharePolicy(share, boost::none, boost::none, mount("third"), "", true);
              }),
              "Executable file [" + agent + "] was not found.\nFailed to start '" + agent +
                  "' executable.\nFailed to create '" + agent +
                  "' agent.\n--tr:Failed to unexport the old mount point " + mount("moved") + " of share " +
                  share);
    EXPECT_EQ(database::LoadDataset(share, database_path())->mountPoint, mount("moved"));
    // The two properties come out on a line each. The mountpoint alone would not do: a dataset can
    // have the right path set and still not be mounted there.
    EXPECT_EQ(
        zfsstandin::run_tool(zfsstandin::kRealZfs, {"get", "-H", "-o", "value", "mountpoint,mounted", share})
            .out,
        mount("moved") + "\nyes\n");
    EXPECT_EQ(database::LoadShare(share, database_path())->mountPoint, mount("moved"));
    EXPECT_TRUE(exported_to(mount("moved"), "host1")) << exports();
    // The program has to be back before the next call, which needs it for both exports. The repeat
    // then starts from the unchanged state and needs no repair first.
    ASSERT_EQ(::rename((agent + ".away").c_str(), agent.c_str()), 0);
    storage::UpdateSharePolicy(share, boost::none, boost::none, mount("third"), "", true);
    EXPECT_EQ(database::LoadShare(share, database_path())->mountPoint, mount("third"));
    EXPECT_TRUE(exported_to(mount("third"), "host1")) << exports();
    EXPECT_TRUE(exported_to(mount("third"), "host2")) << exports();
    EXPECT_FALSE(exported_at_all(mount("moved"))) << exports();
}

// ZFS sets the new mountpoint, unmounts the dataset and then cannot mount it where a file is in
// the way: the share stays where its clients and rows are, mounted there, and the call fails.
TEST_F(StorageSandboxTest, AMoveOntoAFileLeavesTheShareMountedAndExportedWhereItWas) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string share = pool().name() + "/s1";
    storage::CreateShare(share, share, {"host1", "host2"}, boost::none, boost::none, mount("s1"), "", true,
                         false);
    write(mount("s1") + "/file", "in s1");
    // A regular file takes the place of the new mount point, so ZFS has no directory to mount on.
    // The file's content is compared later to show that the attempt did not touch it.
    write(mount("full"), "the host's own");

    test_support::log_capture_t capture;
    const std::string failure = what_of(
        [&] { storage::UpdateSharePolicy(share, boost::none, boost::none, mount("full"), "", true); });
    // The caller gets the reason that ZFS gave for the refused move, while the way back shows up
    // in the log. A successful way back must not hide the failure itself.
    EXPECT_NE(failure.find("cannot mount"), std::string::npos) << failure;
    EXPECT_NE(capture.bodies().find("Dataset " + share + " is back at its mount point " + mount("s1") + "\n"),
              std::string::npos)
        << capture.bodies();
    // Both properties are needed here. Setting the old path again would satisfy the first, but the
    // share is usable again when the dataset is mounted there as well.
    EXPECT_EQ(
        zfsstandin::run_tool(zfsstandin::kRealZfs, {"get", "-H", "-o", "value", "mountpoint,mounted", share})
            .out,
        mount("s1") + "\nyes\n");
    EXPECT_EQ(read_file(mount("s1") + "/file"), "in s1");
    EXPECT_EQ(read_file(mount("full")), "the host's own");
    EXPECT_EQ(database::LoadDataset(share, database_path())->mountPoint, mount("s1"));
    EXPECT_EQ(database::LoadShare(share, database_path())->mountPoint, mount("s1"));
    EXPECT_TRUE(exported_to(mount("s1"), "host1")) << exports();
    EXPECT_TRUE(exported_to(mount("s1"), "host2")) << exports();
    EXPECT_FALSE(exported_at_all(mount("full"))) << exports();
}

TEST_F(StorageSandboxTest, AFailedRestorePutsTheExportBackAndLeavesNoClone) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string share = pool().name() + "/s1";
    const std::string point = mount("s1");
    const std::string clone = share + ":_:s1";
    storage::CreateShare(share, share, {"host1", "host2"}, boost::none, boost::none, point, "", true, false);
    write(point + "/file", "in s1");
    backup(share, share, "s1", now_ - kDay);

    // The clone is made and cannot be moved to the share's mount point.
    test_support::agent_fault_gate_t gate(folder());
    // The gate makes the first call of the named command fail, here before the agent carries it
    // out. At that point the clone exists and the share is not exported, so the restore has two
    // things to undo.
    gate.fail("before", "SetDatasetMountpoint", 1);
    const SSessionInfo failed = storage::RestoreFromSnapshot(share, "s1");
    // The gate is opened before the checks, so that the removals further down run against agents
    // that work normally.
    gate.clear();
    EXPECT_TRUE(failed.isCompleted);
    EXPECT_FALSE(failed.isSucceeded);
    EXPECT_NE(failed.errorMessage.find(test_support::injected_failure("SetDatasetMountpoint")),
              std::string::npos)
        << failed.errorMessage;
    EXPECT_EQ(database::LoadShare(share, database_path())->zfsDataset, share);
    EXPECT_TRUE(exported_to(point, "host1")) << exports();
    EXPECT_TRUE(exported_to(point, "host2")) << exports();
    // The clone must be gone from ZFS and from the Datasets table. If it stayed in one of them,
    // the rows and the pool would disagree.
    EXPECT_FALSE(zfs_exists(clone));
    EXPECT_FALSE(database::LoadDataset(clone, database_path()));
    EXPECT_EQ(read_file(point + "/file"), "in s1");

    // Nothing stands in the way of the snapshot's removal, nor of the share's.
    storage::RemoveSnapshot(share, "s1");
    EXPECT_TRUE(zfs_snapshot_names(share).empty());
    storage::RemoveAllShares();
    EXPECT_FALSE(zfs_exists(share));
    EXPECT_FALSE(exported_at_all(point)) << exports();
}

TEST_F(StorageSandboxTest, RemoveShareWithBackupsTakesDatasetSnapshotsExportAndRows) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string share = pool().name() + "/s1";
    const std::string point = mount("s1");
    const SShareInfo created =
        storage::CreateShare(share, share, {"host1"}, boost::none, boost::none, point, "", true, false);
    backup(share, share, "b1", now_ - kDay);
    backup(share, share, "b2", now_);

    // With true as the second argument the backups go as well. ZFS cannot destroy a dataset and
    // keep its snapshots, so the dataset, b1, b2 and their rows have to leave together.
    const SShareInfo removed = storage::RemoveShare(share, true, false);
    EXPECT_EQ(removed.shareId, created.shareId);
    EXPECT_FALSE(zfs_exists(share));
    EXPECT_FALSE(exported_at_all(point)) << exports();
    EXPECT_FALSE(database::LoadShare(share, database_path()));
    EXPECT_FALSE(database::LoadDataset(share, database_path()));
    EXPECT_TRUE(database::LoadSnapshots(share, database_path()).empty());
}
// ---- Failures at the steps of an operation ------------------------------------------------

bool ends_with(const std::string& text, const std::string& end) {
    // The size is compared first because the subtraction is unsigned: for a text shorter than the
    // ending it would wrap to a huge position and compare would throw. A text of 10 characters
    // with an ending of 4 is compared from position 6.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A move whose export failed after exportfs had served the new path: neither a move back nor a
// move on leaves the share unexported or an export that no row names.
TEST_F(StorageSandboxTest, AMoveBackOrOnAfterAFailedExportLeavesOneExportWhereTheShareRowSays) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string share = pool().name() + "/s1";
    storage::CreateShare(share, share, {"host1", "host2"}, boost::none, boost::none, mount("s1"), "", true,
                         false);
    test_support::agent_fault_gate_t gate(folder());
    struct Case {
        const char* name;
        std::string next;  // the mount point of the call after the failed one
    };
    // The cases run on one share and build on each other. The first ends at s1, where the second
    // starts, and the second ends at the third path; that is why the check that s1 is no longer
    // exported comes after the loop.
    const Case cases[] = {{"back", mount("s1")}, {"on", mount("third")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gate.clear();
        // With "after", the command takes effect and is reported as failed all the same. The new
        // path is then exported although the call threw and the share's row still names the old
        // one.
        gate.fail("after", "ExportDir", 1);
        const std::string failure = what_of(
            [&] { storage::UpdateSharePolicy(share, boost::none, boost::none, mount("moved"), "", true); });
        // The text starts with the agent's failure and ends with the step of the move. Checking
        // both ends leaves the middle free and still ties the failure to the export of the new
        // path.
        EXPECT_EQ(failure.rfind("Command failed due to: " + test_support::injected_failure("ExportDir"), 0),
                  0u)
            << failure;
        EXPECT_TRUE(ends_with(
            failure, "\n--tr:Failed to export the new mount point " + mount("moved") + " of share " + share))
            << failure;
        gate.clear();
        // Going back asks for the path that the row still names, so the call must not take an
        // equal path for "nothing to do": the export left at the failed path has to go in either
        // case.
        const SShareInfo now = storage::UpdateSharePolicy(share, boost::none, boost::none, c.next, "", true);
        EXPECT_EQ(now.mountPoint, c.next);
        EXPECT_EQ(database::LoadShare(share, database_path())->mountPoint, c.next);
        EXPECT_TRUE(exported_to(c.next, "host1")) << exports();
        EXPECT_TRUE(exported_to(c.next, "host2")) << exports();
        EXPECT_FALSE(exported_at_all(mount("moved"))) << exports();
        EXPECT_EQ(zfsstandin::run_tool(zfsstandin::kRealZfs,
                                       {"get", "-H", "-o", "value", "mountpoint,mounted", share})
                      .out,
                  c.next + "\nyes\n");
    }
    EXPECT_FALSE(exported_at_all(mount("s1"))) << exports();
}

TEST_F(StorageSandboxTest, ARestoreWhoseUnexportFailsAfterExportfsRanExportsTheShareAgain) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string share = pool().name() + "/s1";
    const std::string point = mount("s1");
    storage::CreateShare(share, share, {"host1", "host2"}, boost::none, boost::none, point, "", true, false);
    backup(share, share, "s1", now_ - kDay);
    test_support::agent_fault_gate_t gate(folder());
    // The export is already gone when the failure is reported. The restore must not conclude from
    // the error that the share is still exported; it has to export it again, which the two host
    // checks show.
    gate.fail("after", "UnexportDir", 1);
    const SSessionInfo failed = storage::RestoreFromSnapshot(share, "s1");
    EXPECT_FALSE(failed.isSucceeded);
    EXPECT_NE(failed.errorMessage.find(test_support::injected_failure("UnexportDir")), std::string::npos)
        << failed.errorMessage;
    EXPECT_EQ(database::LoadShare(share, database_path())->zfsDataset, share);
    EXPECT_TRUE(exported_to(point, "host1")) << exports();
    EXPECT_TRUE(exported_to(point, "host2")) << exports();
    // The failure comes before the switch to the clone, so the share's row keeps its own dataset
    // and no clone may be there.
    EXPECT_FALSE(zfs_exists(share + ":_:s1"));
}

TEST_F(StorageSandboxTest, ACloneLeftByAnInterruptedRestoreGivesWayToTheNextRestore) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string share = pool().name() + "/s1";
    const std::string point = mount("s1");
    const std::string clone = share + ":_:s1";
    storage::CreateShare(share, share, {"host1"}, boost::none, boost::none, point, "", true, false);
    write(point + "/file", "in s1");
    backup(share, share, "s1", now_ - kDay);
    write(point + "/file", "after s1");

    // The clone is made, its mount point fails, and so does its removal: it stays.
    test_support::agent_fault_gate_t gate(folder());
    // Two faults are set at once: the first makes the restore fail with the clone already made,
    // the second makes its clean-up fail too. This gives the state that a broken restore leaves
    // behind.
    gate.fail("before", "SetDatasetMountpoint", 1);
    gate.fail("before", "RemoveDataset", 1);
    const SSessionInfo interrupted = storage::RestoreFromSnapshot(share, "s1");
    EXPECT_FALSE(interrupted.isSucceeded);
    // The session names the clone that stayed, so the operator can learn of it without comparing
    // the pool with the table.
    EXPECT_NE(
        interrupted.errorMessage.find("The clone " + clone + " was made but could not be removed again"),
        std::string::npos)
        << interrupted.errorMessage;
    ASSERT_TRUE(zfs_exists(clone));
    gate.clear();

    // The same snapshot is restored again although its clone exists. It works because no share
    // uses that clone; a clone that the share already lives in is kept, and the restore is
    // refused.
    const SSessionInfo restored = storage::RestoreFromSnapshot(share, "s1");
    EXPECT_TRUE(restored.isSucceeded) << restored.errorMessage;
    EXPECT_EQ(database::LoadShare(share, database_path())->zfsDataset, clone);
    EXPECT_EQ(read_file(point + "/file"), "in s1");
    EXPECT_TRUE(exported_to(point, "host1")) << exports();
    // One clone of the snapshot is there: the share's.
    EXPECT_EQ(
        zfsstandin::run_tool(zfsstandin::kRealZfs, {"list", "-H", "-o", "name", "-r", pool().name()}).out,
        pool().name() + "\n" + share + "\n" + clone + "\n");
}

TEST_F(StorageSandboxTest, ACreateShareThatFailsAfterItsDatasetWasMadeCanBeRepeated) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    // Components of 200 bytes: more than the 1024 bytes that exportfs takes, each a valid name.
    std::string deep = folder();
    // Each round adds 201 bytes, the slash and 200 letters. From a folder path of 30 bytes, four
    // rounds give 834 and the fifth gives 1035, which ends the loop just above the limit. A single
    // component stays below the 255 bytes that file systems usually allow.
    while (deep.size() <= 1024) {
        deep += "/" + std::string(200, 'd');
    }
    struct Case {
        const char* name;
        std::string point;
        std::function<void()> block;  // puts the path in the way
        std::function<void()> unblock;
        std::string failure;  // a part of the first failure's text
        std::string retried;  // the mount point of the call that completes
    };
    // The two cases fail at different points: the file stops the call when ZFS has made the
    // dataset and cannot mount it, the long path is refused by a check up front. Both must look
    // the same from outside afterwards, with nothing left behind.
    const Case cases[] = {
        {"a file at the path", mount("file"), [&] { write(mount("file"), "a file"); },
         [&] { ::unlink(mount("file").c_str()); }, "Failed to mount dataset", mount("file")},
        // Refused before anything is made: zfs-fuse could not unmount a dataset mounted there.
        {"a path longer than exportfs takes", deep, [] {}, [] {},
         "mountPoint is too long: an export takes at most 1024 bytes, it has " + std::to_string(deep.size()),
         mount("short")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string share = pool().name() + "/c" + std::to_string(++n);
        c.block();
        // The second attempt meets whatever the first one left. If a dataset or a row had stayed,
        // it would fail with another text or find the share in place, so the same failure twice
        // shows a clean way back.
        for (int attempt = 0; attempt < 2; ++attempt) {
            SCOPED_TRACE(attempt);
            const std::string failure = what_of([&] {
                storage::CreateShare(share, share, {"host1"}, boost::none, boost::none, c.point, "", true,
                                     true);
            });
            EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
            EXPECT_FALSE(zfs_exists(share)) << failure;
            EXPECT_FALSE(database::LoadShare(share, database_path()));
            EXPECT_FALSE(database::LoadDataset(share, database_path()));
            EXPECT_FALSE(exported_at_all(c.point)) << exports();
        }
        c.unblock();
        // Once the obstacle is gone the same share can be made under its name. The long path can
        // never be exported, so that case completes with a short one.
        const SShareInfo created = storage::CreateShare(share, share, {"host1"}, boost::none, boost::none,
                                                        c.retried, "", true, true);
        EXPECT_EQ(database::LoadShare(share, database_path())->mountPoint, c.retried);
        EXPECT_TRUE(exported_to(c.retried, "host1")) << exports();
        storage::RemoveShare(share, true, false);
        EXPECT_FALSE(exported_at_all(c.retried)) << exports();
    }
}

TEST_F(StorageSandboxTest, ASecondCreateShareWithAnotherMountPointMovesTheShareRowWithItsExport) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string share = pool().name() + "/s1";
    storage::CreateShare(share, share, {"host1"}, boost::none, boost::none, mount("first"), "", true, true);
    // The share exists and the call allows that, so it acts as a move: the new path has to reach
    // the Shares row together with the export, or a later removal would take back the export of
    // the wrong path.
    const SShareInfo again = storage::CreateShare(share, share, {"host1"}, boost::none, boost::none,
                                                  mount("second"), "", true, true);
    EXPECT_EQ(again.mountPoint, mount("second"));
    EXPECT_EQ(ShareInfoToXml(*database::LoadShare(share, database_path())), ShareInfoToXml(again));
    EXPECT_TRUE(exported_to(mount("second"), "host1")) << exports();
    EXPECT_FALSE(exported_at_all(mount("first"))) << exports();
    // The removal finds the path to unexport through the row. Were the row still at the first
    // path, the export at the second would be left over.
    storage::RemoveShare(share, false, false);
    EXPECT_FALSE(exported_at_all(mount("second"))) << exports();
    EXPECT_FALSE(exported_at_all(mount("first"))) << exports();
}

// The failing-step table of each operation, on a pool of its own, once per kind of failure (each
// takes well under the ZFS tests' time).
class StorageTableSandboxTest : public test_support::StorageRuleSandboxTest,
                                public ::testing::WithParamInterface<std::string> {};

TEST_P(StorageTableSandboxTest, EveryFailingStepOfCreateShareKeepsTheRuleAndARepeatCompletesIt) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string created = pool().name() + "/created";
    // The first function is the call under test, the second brings the state back to where the
    // call started, so that each step can be made to fail from the same start. CreateShare reports
    // failure by throwing, so reaching "return true" means that it succeeded.
    test_support::expect_every_failing_step_keeps_the_rule(
        {[&] {
             storage::CreateShare(created, created, {"host1", "host2"}, boost::none, boost::none, mount("c"),
                                  "", true, true);
             return true;
         },
         [&] { storage::RemoveShare(created, true, false); }},
        database_path(), pool().name(), {folder()}, folder(), {GetParam()}, 2);
}

TEST_P(StorageTableSandboxTest, EveryFailingStepOfUpdateShareKeepsTheRuleAndARepeatCompletesIt) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string updated = pool().name() + "/updated";
    // The share starts at u1, the call moves it to u2 and the way back moves it to u1 again. Both
    // directions use the operation under test, so no state is made by hand.
    storage::CreateShare(updated, updated, {"host1", "host2"}, boost::none, boost::none, mount("u1"), "",
                         true, true);
    test_support::expect_every_failing_step_keeps_the_rule(
        {[&] {
             storage::UpdateSharePolicy(updated, boost::none, boost::none, mount("u2"), "", true);
             return true;
         },
         [&] { storage::UpdateSharePolicy(updated, boost::none, boost::none, mount("u1"), "", true); }},
        database_path(), pool().name(), {folder()}, folder(), {GetParam()}, 2);
}

TEST_P(StorageTableSandboxTest, EveryFailingStepOfRestoreFromSnapshotKeepsTheRuleAndARepeatCompletesIt) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string restored = pool().name() + "/restored";
    const std::string clone = restored + ":_:b1";
    storage::CreateShare(restored, restored, {"host1", "host2"}, boost::none, boost::none, mount("r"), "",
                         true, true);
    backup(restored, restored, "b1", now_ - kDay);
    // The share's row is read before the first restore, while it still names the share's own
    // dataset. The way back needs exactly this copy, because the restore replaces the row's
    // dataset with the clone.
    const SShareInfo restoredShare = *database::LoadShare(restored, database_path());
    // A failed restore returns a session and does not throw, so the call's success has to be read
    // from isSucceeded. The way back removes the clone first and then writes the saved row, after
    // which the same snapshot can be restored again.
    failing_call_t restore{[&] { return storage::RestoreFromSnapshot(restored, "b1").isSucceeded; },
                           [&] {
                               storage::RemoveDataset(clone);
                               database::UpdateShare(restoredShare, database_path());
                           }};
    // The restore recorded but not its session: the share is on the clone already, and a second
    // restore of the same snapshot is refused as before.
    restore.recorded = [&] { return database::LoadShare(restored, database_path())->zfsDataset == clone; };
    test_support::expect_every_failing_step_keeps_the_rule(restore, database_path(), pool().name(),
                                                           {folder()}, folder(), {GetParam()}, 2);
}

// The parameterised tests run through this line alone: it makes one set of them for each kind in
// the list, and the naming function turns the kind into a readable test name.
INSTANTIATE_TEST_SUITE_P(FailingSteps, StorageTableSandboxTest,
                         ::testing::ValuesIn(test_support::kEveryFailingStep),
                         test_support::failing_step_name);

// ---- Two calls on one share at once ------------------------------------------------------

// The same CreateShare twice at once: the second, started while the first had found no Datasets
// row and not yet made the dataset, must not take the first one's dataset as its own and destroy
// it when its own row is refused.
TEST_F(StorageSandboxTest, TheSameCreateShareTwiceAtOnceRunsOneAfterTheOtherAndKeepsTheDataset) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string share = pool().name() + "/twice";
    // One function serves as both calls, so they agree in every argument. It allows an existing
    // share, which is why the call that comes second can succeed too instead of being refused.
    const auto create = [&] {
        storage::CreateShare(share, share, {"host1", "host2"}, boost::none, boost::none, mount("twice"), "",
                             true, true);
    };
    // Its third step: past its lookup of the Datasets row, before the dataset is made.
    const interleaved_t outcome = interleave_at_database_step(
        create, [](int step) { return step == 3; }, create);
    EXPECT_EQ(outcome.first, "<nothing thrown>");
    EXPECT_EQ(outcome.second, "<nothing thrown>");
    // The dataset has to be mounted at its path after both calls. Had the second call taken it
    // over and cleaned it up, the share's row would now name a dataset that is gone.
    EXPECT_EQ(mounted_at(share), mount("twice") + "\nyes\n");
    EXPECT_TRUE(exported_to(mount("twice"), "host1")) << exports();
    EXPECT_TRUE(exported_to(mount("twice"), "host2")) << exports();
    EXPECT_EQ(rule_breaches(database_path(), pool().name(), {folder()}, true), "");
}

// UpdateShare's move beside RemoveShare: the removal, started between the move's export of the new
// path and its row's write, must not leave that export with no row naming it while the move
// answers success.
TEST_F(StorageSandboxTest, AMoveBesideARemovalOfTheShareRunsOneAfterTheOtherAndLeavesNoExport) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string share = pool().name() + "/moving";
    storage::CreateShare(share, share, {"host1"}, boost::none, boost::none, mount("from"), "", true, true);
    const interleaved_t outcome = interleave_at_database_step(
        [&] { storage::UpdateSharePolicy(share, boost::none, boost::none, mount("to"), "", true); },
        [&](int) { return exported_at_all(mount("to")); },
        [&] { storage::RemoveShare(share, false, false); });
    EXPECT_EQ(outcome.first, "<nothing thrown>");
    EXPECT_EQ(outcome.second, "<nothing thrown>");
    // Both calls report success, and the order that allows this is the move first and the removal
    // after it. So the share must be gone, and with it the exports at both paths.
    EXPECT_FALSE(database::LoadShare(share, database_path()));
    EXPECT_FALSE(exported_at_all(mount("to"))) << exports();
    EXPECT_FALSE(exported_at_all(mount("from"))) << exports();
    EXPECT_EQ(rule_breaches(database_path(), pool().name(), {folder()}, true), "");
}

// ---- The service killed between two steps -------------------------------------------------

using test_support::killed_call_t;

// The kill tables of the shares' own operations, every kind of kill in one run.
void expect_kill_table(const killed_call_t& call, const std::string& db, const std::string& pool,
                       const std::string& folder) {
    test_support::expect_every_kill_keeps_the_rule_after_the_start(call, db, pool, {folder}, folder,
                                                                   test_support::kEveryFailingStep, 7);
}

// The kill table of each operation, on a pool of its own.
TEST_F(StorageSandboxTest, AServiceKilledAtAnyStepOfCreateShareLeavesTheRuleAfterItsStart) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string created = pool().name() + "/created";
    // The leading list gives the operation and its arguments as texts, with the hosts joined as in
    // the share's row. It has to match the call made below it, so a change of one needs the same
    // change of the other.
    expect_kill_table({{"CreateShare", created, mount("c"), "host1,host2"},
                       [&] {
                           storage::CreateShare(created, created, {"host1", "host2"}, boost::none,
                                                boost::none, mount("c"), "", true, true);
                           return true;
                       },
                       [&] { storage::RemoveShare(created, true, false); }},
                      database_path(), pool().name(), folder());
}

// Killed during the move, the service's start must not leave the old mount point exported over the
// folder the dataset left (the host's own disk), nor the new one exported with no row naming it.
TEST_F(StorageSandboxTest, AServiceKilledAtAnyStepOfUpdateSharesMoveLeavesTheRuleAfterItsStart) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string updated = pool().name() + "/updated";
    storage::CreateShare(updated, updated, {"host1", "host2"}, boost::none, boost::none, mount("u1"), "",
                         true, true);
    // As in the failing-step table the share goes back to u1 after every round, so each kill meets
    // the same move from u1 to u2.
    expect_kill_table(
        {{"UpdateShare", updated, mount("u2")},
         [&] {
             storage::UpdateSharePolicy(updated, boost::none, boost::none, mount("u2"), "", true);
             return true;
         },
         [&] { storage::UpdateSharePolicy(updated, boost::none, boost::none, mount("u1"), "", true); }},
        database_path(), pool().name(), folder());
}

TEST_F(StorageSandboxTest, AServiceKilledAtAnyStepOfRestoreFromSnapshotLeavesTheRuleAfterItsStart) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string restored = pool().name() + "/restored";
    const std::string clone = restored + ":_:b1";
    storage::CreateShare(restored, restored, {"host1", "host2"}, boost::none, boost::none, mount("r"), "",
                         true, true);
    backup(restored, restored, "b1", now_ - kDay);
    // Saved before the first restore, while the row still names the share's own dataset; the way
    // back writes it again once the clone has been removed.
    const SShareInfo restoredShare = *database::LoadShare(restored, database_path());
    killed_call_t restore{{"RestoreFromSnapshot", restored, "b1"},
                          [&] { return storage::RestoreFromSnapshot(restored, "b1").isSucceeded; },
                          [&] {
                              storage::RemoveDataset(clone);
                              database::UpdateShare(restoredShare, database_path());
                          }};
    // Completed at the start: the share is on the clone, and a second restore of the same snapshot
    // is refused as before.
    restore.recorded = [&] { return database::LoadShare(restored, database_path())->zfsDataset == clone; };
    expect_kill_table(restore, database_path(), pool().name(), folder());
}

// Killed past the removal's first snapshot, the share is still removed, by the service's start.
TEST_F(StorageSandboxTest, AServiceKilledAtAnyStepOfRemoveShareWithBackupsLeavesTheRuleAfterItsStart) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string removed = pool().name() + "/removed";
    // The same function sets up the first round and every later one. The removal consumes the
    // share and both backups, so they have to be made anew each time, with the same names and
    // ages.
    const auto make = [&] {
        storage::CreateShare(removed, removed, {"host1", "host2"}, boost::none, boost::none, mount("d"), "",
                             true, true);
        backup(removed, removed, "b1", now_ - 2 * kDay);
        backup(removed, removed, "b2", now_ - kDay);
    };
    make();
    expect_kill_table({{"RemoveShare", removed, "true"},
                       [&] {
                           // The last argument allows a missing share. A repeat after a start that
                           // has already completed the removal then returns an empty share and
                           // does not throw.
                           storage::RemoveShare(removed, true, true);
                           return true;
                       },
                       [&] {
                           // The way back first checks that the dataset and the backup rows are
                           // really gone. Without this, rebuilding the share on leftovers could
                           // hide a removal that stopped halfway.
                           EXPECT_FALSE(zfs_exists(removed));
                           EXPECT_TRUE(database::LoadSnapshots(removed, database_path()).empty());
                           make();
                       }},
                      database_path(), pool().name(), folder());
}

// The kill tables of calls whose table is long, once per kind of kill (as the failing-step tables).
class ShareKillTableSandboxTest : public test_support::StorageRuleSandboxTest,
                                  public ::testing::WithParamInterface<std::string> {};

// Made again with other client hosts and killed anywhere, the share is exported after the start to
// the hosts its row names (the rule compares them), old or new; the repeat gives it the new ones.
TEST_P(ShareKillTableSandboxTest,
       AServiceKilledAtAnyStepOfACreateShareWithOtherHostsLeavesTheRuleAfterItsStart) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string share = pool().name() + "/hosts";
    // The hosts are the one thing that changes between the calls; path and share stay the same.
    // Any difference in the exports after a kill therefore comes from the change of hosts.
    const auto create = [&](const std::vector<std::string>& hosts) {
        return storage::CreateShare(share, share, hosts, boost::none, boost::none, mount("h"), "", true,
                                    true);
    };
    create({"host1"});
    test_support::expect_every_kill_keeps_the_rule_after_the_start(
        {{"CreateShare", share, mount("h"), "host2,host3"},
         [&] {
             // Success is read from the returned host text and not merely from the absence of an
             // exception: an existing share returned with its old hosts would not count as done.
             return create({"host2", "host3"}).host == "host2,host3";
         },
         [&] { create({"host1"}); }},
        database_path(), pool().name(), {folder()}, folder(), {GetParam()}, 2);
}

// Killed anywhere in the removal of a share restored twice, the start completes it: none of its
// datasets (the second clone, the first one below it, which holds the second backup, and the
// share's own dataset below both, which holds the first) or their backups is left, nor a row of
// them; also where the kill came after a clone's rows went, before its destroy.
TEST_P(ShareKillTableSandboxTest,
       AServiceKilledAtAnyStepOfRemovingARestoredShareWithBackupsLeavesTheRuleAfterItsStart) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string removed = pool().name() + "/restored";
    // Builds a chain: b1 is taken of the share's dataset and restored to a first clone, then b2 is
    // taken in that clone and restored to a second one. ZFS does not destroy a snapshot that still
    // has a clone, so the removal has to work from the newest clone down to the share's dataset.
    const auto make = [&] {
        storage::CreateShare(removed, removed, {"host1"}, boost::none, boost::none, mount("r"), "", true,
                             true);
        write(mount("r") + "/file", "in b1");
        backup(removed, removed, "b1", now_ - 2 * kDay);
        ASSERT_TRUE(storage::RestoreFromSnapshot(removed, "b1").isSucceeded);
        write(mount("r") + "/file", "in b2");
        // The dataset is given as the first clone, where the share lives since the restore. The
        // write before it went there as well, through the same mount point.
        backup(removed, removed + ":_:b1", "b2", now_ - kDay);
        ASSERT_TRUE(storage::RestoreFromSnapshot(removed, "b2").isSucceeded);
    };
    make();
    test_support::expect_every_kill_keeps_the_rule_after_the_start(
        {{"RemoveShare", removed, "true"},
         [&] {
             storage::RemoveShare(removed, true, true);
             return true;
         },
         [&] {
             // With "-t all" the list includes snapshots, so the pool's own name as the single
             // line means that no dataset and no backup of the chain is left.
             EXPECT_EQ(zfsstandin::run_tool(zfsstandin::kRealZfs,
                                            {"list", "-H", "-o", "name", "-t", "all", "-r", pool().name()})
                           .out,
                       pool().name() + "\n");
             // Rows of this pool only: the start's synchronisation also reads other runs' pools.
             std::string rows;
             for (const SSnapshotInfo& row : database::LoadAllSnapshots(database_path())) {
                 // The slash belongs to the prefix: without it a pool named "p1" would also match
                 // the rows of a pool named "p10".
                 if (row.zfsDataset.rfind(pool().name() + "/", 0) == 0) {
                     rows += row.zfsDataset + "@" + row.snapshot + " ";
                 }
             }
             EXPECT_EQ(rows, "");
             make();
         }},
        database_path(), pool().name(), {folder()}, folder(), {GetParam()}, 2);
}

// Runs both long tables once for each kind of kill, with the same list and the same naming as the
// failing-step tables, so a kind has the same name in both suites.
INSTANTIATE_TEST_SUITE_P(Kills, ShareKillTableSandboxTest,
                         ::testing::ValuesIn(test_support::kEveryFailingStep),
                         test_support::failing_step_name);

// ---- With a scripted ZFS agent, for the answers the real one cannot give ---------------

std::string args_line(const mtl::CMTLCommandArgs& args) {
    // Writes the arguments as the XML text that an agent's answer carries. The script below puts
    // each answer behind "ok" on one line, so the text has to fit on a line.
    return args.ToXml(*mtl::CMtlFeatureSet::CreateLocal());
}

// A plain test without the fixture: it needs a scripted program in the agent's place, while the
// fixture works with the real agents and a pool. It therefore makes its own folder, sandbox,
// configuration and database.
TEST(StorageScriptedSandbox, SendSnapshotAndWaitFailsOnAMissingOrUnknownSessionRecordingNothing) {
    // The program at the fixed path plays the script the test names in its environment.
    test_support::temp_folder_t tpx("kavor storage tpx");
    const std::string wrapper = tpx.path() + "/kavorzfsagent";
    // The dollar signs reach the file as they are, so the shell reads the variable at each start
    // of the agent, and the same wrapper can play a different script for every case. With exec the
    // scripted program replaces the shell and keeps its process id and its pipes.
    std::ofstream(wrapper) << "#!/bin/sh\n"
                           << "KAVOR_SCRIPTED_AGENT_SCRIPT=\"$KAVOR_TEST_AGENT_SCRIPT\" "
                           << "KAVOR_SCRIPTED_AGENT_RECORD=\"$KAVOR_TEST_AGENT_SCRIPT.record\" "
                           << "exec '" << KAVOR_SCRIPTED_AGENT << "' \"$@\"\n";
    // The wrapper is started as a program, so it needs the execute permission, which a file
    // written through a stream does not get.
    ASSERT_EQ(::chmod(wrapper.c_str(), 0755), 0);
    test_support::sandbox_options_t options;
    // The wrapper must be complete before the sandbox is entered, because it is handed over here
    // as the file to place among the agents.
    options.tpx_files = {wrapper};
    if (!test_support::in_sandbox(options)) {
        return;
    }
    const std::string config = tpx.path() + "/KavorTpxConfig";
    const std::string db = tpx.path() + "/tpx.db.sqlite";
    std::ofstream(config) << "FipsMode = no\nBaseLogPath = " << tpx.path() << "\nDatabasePath = " << db
                          << "\n";
    CServiceConfig::Instance().Load(config);
    database::Initialize(db);

    // The target holds no snapshot yet: the send is not done already.
    auto none = mtl::CMTLCommandArgs::Create();
    none->SetStringArray("snapshots", std::vector<std::string>());
    auto started = mtl::CMTLCommandArgs::Create();
    started->SetString("sessionId", "s-1");
    // The second case answers with the right session id and a status that is none of the known
    // ones. The session is thus found, and the call has to give up on its state; the first case
    // gets an empty answer and fails one step earlier.
    auto busy = mtl::CMTLCommandArgs::Create();
    busy->SetString("id", "s-1");
    busy->SetString("type", "SnapshotSend");
    busy->SetString("status", "Busy");
    struct Case {
        const char* name;
        std::string found;
        std::string error;
    };
    const Case cases[] = {
        {"no session", args_line(*mtl::CMTLCommandArgs::Create()), "Couldn't find session s-1 in zfs"},
        {"unknown status", args_line(*busy), "Session s-1 is in unknown state: 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string script = tpx.path() + "/script";
        // The script gives three answers in a fixed order: the target's empty list of snapshots,
        // the id of the started send, and the case's answer to the question about that session. A
        // change in the order of the agent calls would hand the wrong answer to each. Opening the
        // file again replaces the script of the case before.
        std::ofstream(script) << "pid\nprompt\nread 2\nok " << args_line(*none) << "\nprompt\nread 2\nok "
                              << args_line(*started) << "\nprompt\nread 2\nok " << c.found << "\nserve\n";
        ::setenv("KAVOR_TEST_AGENT_SCRIPT", script.c_str(), 1);
        // The datasets have no rows in this database, yet the call gets as far as the agent: this
        // function works on the names it is given, unlike SendSnapshot, which looks both up first.
        EXPECT_EQ(what_of([] { storage::SendSnapshotAndWait("tank/a", "tank/b", "s1", "", true); }), c.error);
    }
    // The send was started, but how it ended is unknown, so neither a session nor a snapshot may
    // be recorded. Both tables are read in full, so a row under any dataset would be noticed.
    EXPECT_TRUE(database::LoadAllSessions(db).empty());
    EXPECT_TRUE(database::LoadAllSnapshots(db).empty());
}

}  // namespace
