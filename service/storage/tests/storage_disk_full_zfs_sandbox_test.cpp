// The storage manager where ZFS did its work and what follows failed: on a real full database (its
// folder a small tmpfs filled to the last byte), after a lost reply, and in a share's move whose
// undo has to serve the share again. After the failure and after a repeat with room, ZFS,
// /etc/exports, `exportfs -s` and the rows agree. The real agents in the
// sandbox, a zfs-fuse pool made there; mount points also in a folder without a blank, which
// zfs-fuse unshares when it unmounts the dataset there.
#include <errno.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "service/config/service_config.h"
#include "service/database/database.h"
#include "service/database/datasets_table.h"
#include "service/database/share_operations_table.h"
#include "service/database/shares_table.h"
#include "service/database/snapshots_table.h"
#include "service/sqlitelib/sqlite_data_base.h"
#include "service/storage/storage_manager.h"
#include "service/storage/tests/storage_rule_test_support.h"

namespace {

using test_support::kDay;
using test_support::names_t;
using test_support::row_names;
using test_support::what_of;
using test_support::zfs_snapshot_names;

// The service's database in a folder of its own on a small tmpfs, which fill() fills to its last
// byte and make_room() empties again. The service's configuration points at it for the test.
class full_database_t {
public:
    explicit full_database_t(const std::string& folder) : folder_(folder + "/small disk") {
        if (::mkdir(folder_.c_str(), 0700) != 0 ||
            ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=512k,mode=0700") != 0) {
            throw std::runtime_error("cannot mount a tmpfs at " + folder_);
        }
        const std::string config = folder + "/KavorTpxConfig";
        std::ofstream(config) << "FipsMode = no\nBaseLogPath = " << folder << "\nDatabasePath = " << path()
                              << "\n";
        CServiceConfig::Instance().Load(config);
        database::Initialize(path());
    }
    ~full_database_t() {
        make_room();
        ::umount2(folder_.c_str(), MNT_DETACH);
    }
    full_database_t(const full_database_t&) = delete;
    full_database_t& operator=(const full_database_t&) = delete;

    std::string path() const { return folder_ + "/tpx.db"; }

    // Writes a file until the file system has no byte left.
    void fill() {
        const int fd = ::open(filler().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd < 0) {
            throw std::runtime_error("cannot open " + filler());
        }
        const std::string block(65536, 'x');
        for (size_t size = block.size(); size > 0; size /= 2) {
            while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
            }
        }
        const int error = errno;
        ::close(fd);
        if (error != ENOSPC) {
            throw std::runtime_error("filling " + filler() + " stopped before the disk was full");
        }
    }
    void make_room() { ::unlink(filler().c_str()); }

private:
    std::string filler() const { return folder_ + "/filler"; }
    std::string folder_;
};

const char* const kFull = "database or disk is full";

class DiskFullSandboxTest : public test_support::StorageRuleSandboxTest {
protected:
    std::string breaches(const std::string& db) {
        return test_support::rule_breaches(db, pool().name(), {folder(), plain("")}, true);
    }
};

// A step whose ZFS work is done and whose row write fails: the repeat with room completes it (a
// snapshot or dataset ZFS no longer has counts as removed, a snapshot the call took and could
// not record went again or is recorded by the repeat), and no row names what ZFS does not have.
TEST_F(DiskFullSandboxTest, AFullDatabaseLeavesNoRowOfWhatZfsLacksOnceARepeatHadRoom) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    full_database_t disk(folder());
    const std::string db = disk.path();
    test_support::agent_fault_gate_t gate(folder());
    const std::string removed = pool().name() + "/removed";
    const std::string pruned = pool().name() + "/pruned";
    const std::string kept = pool().name() + "/kept";
    const std::string taken = pool().name() + "/taken";
    const std::string left = pool().name() + "/left";
    auto share = [&](const std::string& dataset, const std::string& point) {
        storage::CreateShare(dataset, dataset, {"host1", "host2"}, boost::none, boost::none, point, "", true,
                             true);
    };
    auto rows = [&](const std::string& dataset) { return row_names(database::LoadSnapshots(dataset, db)); };
    struct Case {
        const char* name;
        std::function<void()> prepare;  // with room
        std::function<void()> call;     // on the full database, then with room
        std::function<void()> check;    // after the repeat
        std::string fail;               // a command that fails as well
    };
    const Case cases[] = {
        {"RemoveShare with backups",
         [&] {
             share(removed, plain("removed"));
             backup(removed, removed, "b1", now_ - kDay);
             backup(removed, removed, "b2", now_);
         },
         [&] { storage::RemoveShare(removed, true, false); },
         [&] {
             EXPECT_FALSE(test_support::zfs_exists(removed));
             EXPECT_FALSE(database::LoadShare(removed, db));
             EXPECT_FALSE(database::LoadDataset(removed, db));
             EXPECT_TRUE(rows(removed).empty());
             // Nothing stands in the way of a share of that name.
             share(removed, plain("removed"));
             EXPECT_TRUE(test_support::exported_to(plain("removed"), "host1")) << test_support::exports();
         },
         ""},
        {"RemoveBackup",
         [&] {
             share(pruned, plain("pruned"));
             backup(pruned, pruned, "b1", now_);
         },
         [&] { storage::RemoveSnapshot(pruned, "b1"); },
         [&] {
             EXPECT_TRUE(zfs_snapshot_names(pruned).empty());
             EXPECT_TRUE(rows(pruned).empty());
         },
         ""},
        {"retention",
         [&] {
             share(kept, mount("kept"));
             backup(kept, kept, "old1", now_ - 10 * kDay);
             backup(kept, kept, "new1", now_);
         },
         [&] { storage::RemoveBackups(kept, 1, 3, [&] { return test_support::at(now_); }); },
         [&] {
             EXPECT_EQ(zfs_snapshot_names(kept), names_t{"new1"});
             EXPECT_EQ(rows(kept), names_t{"new1"});
         },
         ""},
        {"CreateBackup", [&] { share(taken, mount("taken")); },
         [&] {
             boost::optional<SSnapshotInfo> row;
             storage::CreateSnapshot(taken, taken, "b1", row);
             EXPECT_TRUE(row);
         },
         [&] {
             EXPECT_EQ(zfs_snapshot_names(taken), names_t{"b1"});
             EXPECT_EQ(rows(taken), names_t{"b1"});
         },
         ""},
        // The snapshot that could not be recorded cannot be removed either: the repeat records it.
        {"CreateBackup whose snapshot stays", [&] { share(left, mount("left")); },
         [&] {
             boost::optional<SSnapshotInfo> row;
             storage::CreateSnapshot(left, left, "b1", row);
             EXPECT_TRUE(row);
         },
         [&] {
             EXPECT_EQ(zfs_snapshot_names(left), names_t{"b1"});
             EXPECT_EQ(rows(left), names_t{"b1"});
         },
         "RemoveSnapshot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        gate.clear();
        if (!c.fail.empty()) {
            gate.fail("before", c.fail, 1);
        }
        disk.fill();
        const std::string failure = what_of(c.call);
        disk.make_room();
        gate.clear();
        EXPECT_NE(failure.find(kFull), std::string::npos) << failure;
        EXPECT_EQ(test_support::rule_breaches(db, pool().name(), {folder(), plain("")}, false), "");
        EXPECT_EQ(what_of(c.call), "<nothing thrown>");
        EXPECT_EQ(breaches(db), "");
        c.check();
    }
}

// ZFS took the snapshot and the reply said it failed: the snapshot is this call's backup, not
// one left without a row that would refuse every repeat ("dataset already exists").
TEST_F(DiskFullSandboxTest, ABackupWhoseReplyWasLostIsRecorded) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string share = pool().name() + "/s1";
    storage::CreateShare(share, share, {"host1"}, boost::none, boost::none, plain("s1"), "", true, true);
    test_support::agent_fault_gate_t gate(folder());
    gate.fail("after", "CreateSnapshot", 1);
    boost::optional<SSnapshotInfo> row;
    SSessionInfo session(0, "", "", "", "", test_support::at(0), test_support::at(0), ESessionType::Backup,
                         "", 0, 0, false, false, "");
    EXPECT_EQ(what_of([&] { session = storage::CreateSnapshot(share, share, "b1", row); }),
              "<nothing thrown>");
    gate.clear();
    EXPECT_TRUE(session.isSucceeded) << session.errorMessage;
    ASSERT_TRUE(row);
    EXPECT_EQ(row->snapshot, "b1");
    EXPECT_EQ(zfs_snapshot_names(share), names_t{"b1"});
    EXPECT_EQ(row_names(database::LoadSnapshots(share, database_path())), names_t{"b1"});
    EXPECT_EQ(breaches(database_path()), "");
}

// zfs-fuse unshares the old mount point as it moves the dataset away, and a move that failed
// after ZFS moved the dataset moved it back: the old mount point is exported again, read back
// from the running table. The old exports go first, so that an NFS agent that cannot be started
// stops the move before anything moved.
TEST_F(DiskFullSandboxTest, AMoveThatFailsLeavesTheOldMountPointExported) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    full_database_t disk(folder());
    const std::string agent = "/opt/kavor/tpx/kavornfsagent";
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::function<void()> mend;
        std::string failure;  // a part of the failure's text
    };
    const Case cases[] = {
        {"the database is full", [&] { disk.fill(); }, [&] { disk.make_room(); }, kFull},
        {"the NFS agent is missing",
         [&] { ASSERT_EQ(::rename(agent.c_str(), (agent + ".away").c_str()), 0); },
         [&] { ASSERT_EQ(::rename((agent + ".away").c_str(), agent.c_str()), 0); },
         "Executable file [" + agent + "] was not found."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string share = pool().name() + "/m" + std::to_string(++n);
        const std::string from = plain("from" + std::to_string(n));
        const std::string to = plain("to" + std::to_string(n));
        storage::CreateShare(share, share, {"host1", "host2"}, boost::none, boost::none, from, "", true,
                             true);
        c.fail();
        const std::string failure =
            what_of([&] { storage::UpdateSharePolicy(share, boost::none, boost::none, to, "", true); });
        c.mend();
        EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
        EXPECT_TRUE(test_support::exported_to(from, "host1")) << test_support::exports();
        EXPECT_TRUE(test_support::exported_to(from, "host2")) << test_support::exports();
        EXPECT_FALSE(test_support::exported_at_all(to)) << test_support::exports();
        EXPECT_EQ(test_support::mounted_at(share), from + "\nyes\n");
        EXPECT_EQ(database::LoadShare(share, disk.path())->mountPoint, from);
        EXPECT_EQ(breaches(disk.path()), "");

        storage::UpdateSharePolicy(share, boost::none, boost::none, to, "", true);
        EXPECT_TRUE(test_support::exported_to(to, "host1")) << test_support::exports();
        EXPECT_FALSE(test_support::exported_at_all(from)) << test_support::exports();
        EXPECT_EQ(breaches(disk.path()), "");
    }
}

// What a test's shares are made of: the share rows, the pool's Datasets and Snapshots rows, ZFS's
// file systems and snapshots with their mount points, and the running exports below `under`.
std::string shares_as_they_are(const std::string& db, const std::string& pool,
                               const std::vector<std::string>& under) {
    std::string text;
    for (const SShareInfo& share : database::LoadShares(db)) {
        text += "share " + share.dataset + " on " + share.zfsDataset + " at " + share.mountPoint + "\n";
    }
    for (const SDatasetInfo& row : database::LoadDatasets(db)) {
        if (test_support::in_pool(row.dataset, pool)) {
            text += "dataset row " + row.dataset + " at " + row.mountPoint + "\n";
        }
    }
    for (const SSnapshotInfo& row : database::LoadAllSnapshots(db)) {
        if (test_support::in_pool(row.zfsDataset, pool)) {
            text += "snapshot row " + row.zfsDataset + "@" + row.snapshot + "\n";
        }
    }
    const test_support::zfs_view_t zfs(pool);
    for (const std::string& name : zfs.filesystems) {
        text += "zfs " + name + " " + zfs.mounted(name);
    }
    for (const std::string& name : zfs.snapshots) {
        text += "zfs " + name + "\n";
    }
    for (const auto& point : test_support::running_exports_below(under)) {
        for (const std::string& client : point.second) {
            text += "export " + point.first + " to " + client + "\n";
        }
    }
    return text;
}

// How the database refuses every step of a call once its record was written.
class RefusingDatabaseSandboxTest : public test_support::StorageRuleSandboxTest,
                                    public ::testing::WithParamInterface<std::string> {};

// A call that failed and undid its work, and whose record could not be deleted for the reason the
// call failed (the database's disk full, the database locked by another program), was carried out
// by the next start, which could not tell its record from a killed process's: a CreateShare
// answered failed made and exported the share, an UpdateShare moved it, a RestoreFromSnapshot
// switched the share to the snapshot's clone, a RemoveShare removed it. The start leaves each as
// the failed call left it, and no record stays.
TEST_P(RefusingDatabaseSandboxTest, AFailedCallWhoseRecordCouldNotBeDeletedStaysFailedAfterTheStart) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    full_database_t disk(folder());
    const std::string db = disk.path();
    const std::vector<std::string> under = {folder(), plain("")};
    const std::string created = pool().name() + "/created";
    const std::string updated = pool().name() + "/updated";
    const std::string restored = pool().name() + "/restored";
    const std::string removed = pool().name() + "/removed";
    auto share = [&](const std::string& dataset, const std::string& point) {
        storage::CreateShare(dataset, dataset, {"host1", "host2"}, boost::none, boost::none, point, "", true,
                             true);
    };
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::function<bool()> call;  // false: answered failed without throwing
    };
    const Case cases[] = {
        {"CreateShare", [] {},
         [&] {
             share(created, plain("created"));
             return true;
         }},
        {"UpdateShare", [&] { share(updated, plain("u1")); },
         [&] {
             storage::UpdateSharePolicy(updated, boost::none, boost::none, plain("u2"), "", true);
             return true;
         }},
        {"RestoreFromSnapshot",
         [&] {
             share(restored, plain("restored"));
             backup(restored, restored, "b1", now_ - kDay);
         },
         [&] { return storage::RestoreFromSnapshot(restored, "b1").isSucceeded; }},
        {"RemoveShare with backups",
         [&] {
             share(removed, plain("removed"));
             backup(removed, removed, "b1", now_ - 2 * kDay);
             backup(removed, removed, "b2", now_ - kDay);
         },
         [&] {
             storage::RemoveShare(removed, true, false);
             return true;
         }},
    };
    const bool locked = GetParam() == "lock";
    const int32_t wait_ms = sqlitelib::GetBusyTimeoutMs();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        // From the first step after the call's record was written, every step meets the refusal.
        sqlite3* lock = nullptr;
        bool refusing = false;
        storage::SetDatabaseStepHook([&](const std::string& path) {
            if (refusing || database::load_share_operations(path).empty()) {
                return;
            }
            refusing = true;
            if (!locked) {
                disk.fill();
                return;
            }
            sqlitelib::SetBusyTimeoutMs(test_support::agent_fault_gate_t::kDatabaseWaitMs);
            ASSERT_EQ(sqlite3_open_v2(path.c_str(), &lock, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(lock, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
        });
        bool succeeded = false;
        const std::string failure = what_of([&] { succeeded = c.call(); });
        storage::SetDatabaseStepHook({});
        if (lock != nullptr) {
            sqlite3_exec(lock, "ROLLBACK;", nullptr, nullptr, nullptr);
            sqlite3_close(lock);
        }
        sqlitelib::SetBusyTimeoutMs(wait_ms);
        disk.make_room();
        ASSERT_TRUE(refusing);
        EXPECT_FALSE(succeeded) << failure;
        EXPECT_NE(failure.find(locked ? "database is locked" : kFull), std::string::npos) << failure;
        // Its record's deletion failed as well.
        EXPECT_FALSE(database::load_share_operations(db).empty());
        const std::string left = shares_as_they_are(db, pool().name(), under);

        storage::complete_unfinished_operations();
        EXPECT_EQ(shares_as_they_are(db, pool().name(), under), left);
        EXPECT_TRUE(database::load_share_operations(db).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusingDatabaseSandboxTest, ::testing::Values("full", "lock"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// The move's failing-step table between mount points without a blank, which zfs-fuse unshares
// as the dataset leaves them.
class PlainMoveTableSandboxTest : public test_support::StorageRuleSandboxTest,
                                  public ::testing::WithParamInterface<std::string> {};

TEST_P(PlainMoveTableSandboxTest, EveryFailingStepOfUpdateShareKeepsTheRuleAndARepeatCompletesIt) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string updated = pool().name() + "/updated";
    storage::CreateShare(updated, updated, {"host1", "host2"}, boost::none, boost::none, plain("u1"), "",
                         true, true);
    test_support::expect_every_failing_step_keeps_the_rule(
        {[&] {
             storage::UpdateSharePolicy(updated, boost::none, boost::none, plain("u2"), "", true);
             return true;
         },
         [&] { storage::UpdateSharePolicy(updated, boost::none, boost::none, plain("u1"), "", true); }},
        database_path(), pool().name(), {folder(), plain("")}, folder(), {GetParam()}, 3);
}

INSTANTIATE_TEST_SUITE_P(FailingSteps, PlainMoveTableSandboxTest,
                         ::testing::ValuesIn(test_support::kEveryFailingStep),
                         test_support::failing_step_name);

}  // namespace
