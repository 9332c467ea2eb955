// The storage manager's paths that end before any agent starts (on this machine there is none
// at "/opt/kavor/tpx", so a start would fail the call): the checks, lookups and the cases where
// nothing is to do. A real database file in the test's folder, named by the configuration.
#include "service/storage/storage_manager.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/config/service_config.h"
#include "service/database/database.h"
#include "service/database/datasets_table.h"
#include "service/database/shares_table.h"
#include "service/database/snapshots_table.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using test_support::what_of;

// gtest builds a new fixture for every test, so each one starts with its own folder, configuration
// file and empty database. The storage calls take no database path and find it through the loaded
// configuration, while the tests hand db() to the database functions themselves. Both reach the
// same rows because the configuration names the same path, so a row stored directly is visible to
// the call under test.
class StorageManagerTest : public ::testing::Test {
protected:
    // The configuration is written through a temporary stream, which closes at the end of its
    // statement, so the text is on disk before Load reads it. SetUp has to load it again for every
    // test, because the configuration is one instance for the whole process and would otherwise
    // still name the folder of the test before.
    void SetUp() override {
        const std::string config = folder_.path() + "/KavorTpxConfig";
        std::ofstream(config) << "FipsMode = no\nBaseLogPath = " << folder_.path()
                              << "\nDatabasePath = " << db() << "\n";
        CServiceConfig::Instance().Load(config);
        database::Initialize(db());
    }
    std::string db() const { return folder_.path() + "/db/tpx.db.sqlite"; }

    // Stores the row alone: no Datasets row and no ZFS dataset stands behind it. The name serves
    // as both the share's dataset and its ZFS dataset, as for a share that was never restored, and
    // "tank/s1" gets the mount point "/mnt/tank/s1". Each call makes a new id, so two shares never
    // collide on it.
    void store_share(const std::string& dataset) {
        database::StoreShare(SShareInfo(guid::guid_t::Create(), dataset, dataset, "/mnt/" + dataset, "host1",
                                        "off", false, "", true),
                             db());
    }
    // The default time is 1000 seconds after the epoch, 1970-01-01 00:16:40 UTC, for every row
    // that gives none. Such rows tie on creation time, so a test that relies on their order relies
    // on the sequence numbers. Retention tests must pass a time of their own.
    void store_snapshot(const std::string& name, const std::string& dataset, ESnapshotStatus status,
                        int64_t created = 1000) {
        const util::CDateTime time = util::CDateTime::FromUnixTime(static_cast<time_t>(created));
        SSnapshotInfo row(name, dataset, dataset, time, time, 1, 2, 0, status);
        database::StoreSnapshot(row, db());
    }

    test_support::temp_folder_t folder_{"kavor storage"};
};

TEST_F(StorageManagerTest, MountPointsThatWouldBreakAnExportLineOrAreNotInNormalFormAreRefused) {
    // The list runs from empty and relative paths over single bad characters to bad components.
    // The NUL case needs its explicit length of 6: built from the bare literal, the string would
    // end at the NUL and become "/nul", which is a valid path.
    const std::vector<std::string> refused = {"",
                                              "relative/path",
                                              "/a\"b",
                                              "/a\nb",
                                              "/tab\there",
                                              std::string("/nul\0x", 6),
                                              "/caf\xc3\xa9",
                                              "/del\x7f",
                                              "/a/../b",
                                              "/a/..",
                                              "/..",
                                              "/a/./b",
                                              "/a/.",
                                              "/.",
                                              "//a",
                                              "/a//b",
                                              "/a/",
                                              "//",
                                              "./a",
                                              "../a"};
    for (const std::string& path : refused) {
        SCOPED_TRACE(path);
        // what() ends at a NUL byte of the path.
        EXPECT_EQ(
            what_of([&] { storage::CheckMountPoint(path, "targetPath"); }),
            std::string(("targetPath [" + path +
                         "] is not valid: it must be an absolute path in normal form (no empty, \".\" or "
                         "\"..\" component, no \"/\" at its end) of printable characters without '\"'")
                            .c_str()));
    }
    // Dots are refused as a whole component "." or "..", not as part of a name, so "..b", ".c" and
    // "..." pass. Blanks, single quotes and shell characters are printable and pass too. "/" is
    // the one path that may end with a slash.
    for (const std::string path :
         {"/", "/tank/share with blanks", "/a'b(c)*~", "/a/..b/.c/...", "/$(x);`y`"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(what_of([&] { storage::CheckMountPoint(path, "mountPoint"); }), "<nothing thrown>");
    }
}

TEST_F(StorageManagerTest, UnsafeMountPointOrBadPolicyFailsCreateShareBeforeAnythingChanges) {
    // rfind with position 0 can match at the start and nowhere else, so comparing its result with
    // 0 tests for a prefix. The prefix also tells which path was checked: "mountPoint" for one the
    // caller gave, "Mount point of dataset" for the default.
    EXPECT_EQ(what_of([&] {
                  storage::CreateShare("tank/s1", "tank/s1", {"host1"}, boost::none, boost::none,
                                       std::string("/x\"y"), "", true, false);
              }).rfind("mountPoint [/x\"y] is not valid", 0),
              0u);
    // The default mount point of a dataset name with a quote, or named "..", is refused too.
    EXPECT_EQ(what_of([&] {
                  // Without a mount point the default is a slash and the dataset's name, so the
                  // quote in the name reaches the path and is refused there.
                  storage::CreateDatasetForShare("tank/a\"b", boost::none, boost::none, boost::none);
              }).rfind("Mount point of dataset tank/a\"b [/tank/a\"b] is not valid", 0),
              0u);
    EXPECT_EQ(what_of([&] {
                  storage::CreateShare("tank/..", "tank/..", {"host1"}, boost::none, boost::none, boost::none,
                                       "", true, false);
              }).rfind("Mount point of dataset tank/.. [/tank/..] is not valid", 0),
              0u);
    EXPECT_EQ(what_of([&] {
                  // The default "/tank/s1" passes the mount point check, which lets the call get
                  // as far as the policy. The text is well-formed XML with the wrong root element,
                  // so it is the root that is refused, not the syntax.
                  storage::CreateShare("tank/s1", "tank/s1", {"host1"}, boost::none, boost::none, boost::none,
                                       "<Policy/>", true, false);
              }),
              "XML root node [PolicyInfo] was not found.");
    // No failed call may leave a row behind. The texts above show the same for ZFS: a call that
    // had got as far as starting an agent would have failed with the agent's text instead.
    EXPECT_TRUE(database::LoadShares(db()).empty());
    EXPECT_TRUE(database::LoadDatasets(db()).empty());
}

TEST_F(StorageManagerTest, ExistingShareFailsCreateShareWithoutDoNotThrowIfExist) {
    store_share("tank/s1");
    // The last argument is doNotThrowIfExist. With false, the stored row alone is enough to refuse
    // the call, so it ends before an agent is needed.
    EXPECT_EQ(what_of([&] {
                  storage::CreateShare("tank/s1", "tank/s1", {"host1"}, boost::none, boost::none, boost::none,
                                       "", true, false);
              }),
              "Share tank/s1 already exists");
}

TEST_F(StorageManagerTest, MissingRecordsFailWithTheirTexts) {
    // The calls return different types, so each is wrapped in a function that drops its result;
    // what_of needs nothing but the text of the exception.
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string error;
    };
    // Every case runs on empty tables, so the text tells which record an operation looks for
    // first. RestoreFromSnapshot misses the share and not the snapshot, while
    // CloneSnapshotToDataset misses the snapshot at once; CreateSnapshot and GetSnapshots ask for
    // the dataset row.
    const std::vector<Case> cases = {
        {"GetShare", [] { storage::GetShare("tank/none"); }, "Share tank/none does not exist"},
        {"GetShareById",
         [] { storage::GetShareById(guid::guid_t("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}")); },
         "Share id={0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9} does not exist"},
        {"RemoveShare", [] { storage::RemoveShare("tank/none", true, false); },
         "Share tank/none does not exist"},
        {"RemoveShareById",
         [] {
             storage::RemoveShareById(guid::guid_t("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}"), true, false);
         },
         "Share id={0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9} does not exist"},
        {"UpdateSharePolicy",
         [] { storage::UpdateSharePolicy("tank/none", boost::none, boost::none, boost::none, "", true); },
         "Share tank/none does not exist"},
        {"UpdateStoredDataset",
         [] { storage::UpdateStoredDataset("tank/none", boost::none, boost::none, boost::none); },
         "Dataset tank/none does not exist in the store"},
        {"RemoveDataset", [] { storage::RemoveDataset("tank/none"); }, "Dataset tank/none does not exist"},
        {"CreateSnapshot",
         [] {
             boost::optional<SSnapshotInfo> out;
             storage::CreateSnapshot("tank/none", "tank/none", "b1", out);
         },
         "Dataset tank/none does not exist"},
        {"RemoveSnapshot", [] { storage::RemoveSnapshot("tank/none", "b1"); },
         "Snapshot b1, share tank/none does not exist"},
        {"GetSnapshot", [] { storage::GetSnapshot("tank/none", "b1"); },
         "Snapshot b1, share tank/none does not exist"},
        {"GetSnapshots", [] { storage::GetSnapshots("tank/none", "tank/none", 0, false, 0); },
         "Dataset tank/none does not exist"},
        {"RemoveBackups", [] { storage::RemoveBackups("tank/none", 3, 3); },
         "RemoveBackups: share tank/none does not exist"},
        {"CloneSnapshotToDataset", [] { storage::CloneSnapshotToDataset("tank/none", "b1", ""); },
         "Snapshot b1, share tank/none does not exist"},
        {"RestoreFromSnapshot", [] { storage::RestoreFromSnapshot("tank/none", "b1"); },
         "Share tank/none does not exist"},
        {"SendSnapshot", [] { storage::SendSnapshot("tank/a", "tank/b"); },
         "Source dataset tank/a does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(what_of(c.call), c.error);
    }
    // With the source row stored, the same call gets one check further and misses the target. This
    // fixes the order of the two checks: source first, then target.
    database::StoreDataset(SDatasetInfo("tank/a", "/a", "off", false), db());
    EXPECT_EQ(what_of([] { storage::SendSnapshot("tank/a", "tank/b"); }),
              "Target dataset tank/b does not exist");
}

TEST_F(StorageManagerTest, RestoreOfAShareWithoutMountPointFailsBeforeAnythingChanges) {
    database::StoreShare(
        SShareInfo(guid::guid_t::Create(), "tank/s1", "tank/s1", "", "host1", "off", false, "", true), db());
    EXPECT_EQ(what_of([] { storage::RestoreFromSnapshot("tank/s1", "b1"); }),
              "Share tank/s1: mount point is not specified");
    // This share has a mount point but no Datasets row, so it passes the check that stopped
    // tank/s1 and fails at the next one.
    database::StoreShare(
        SShareInfo(guid::guid_t::Create(), "tank/s2", "tank/s2", "/s2", "host1", "off", false, "", true),
        db());
    EXPECT_EQ(what_of([] { storage::RestoreFromSnapshot("tank/s2", "b1"); }),
              "Dataset tank/s2 does not exist");
    // These two checks throw before a session is recorded. A restore that fails later, in its
    // guarded steps, returns a failed session instead, so callers have to handle both.
    EXPECT_TRUE(storage::GetSessions("tank/s1", 0, "").empty());
    EXPECT_TRUE(storage::GetSessions("tank/s2", 0, "").empty());
}

TEST_F(StorageManagerTest, RemoveShareOfAnUnknownDatasetWithDoNotThrowReturnsAnEmptyShare) {
    test_support::log_capture_t capture;
    // Both removals run while the list is built, before the first pass of the loop, and the list
    // keeps the returned shares alive until the loop ends. The log lines checked below therefore
    // come from calls that found no share at all.
    for (const SShareInfo& share :
         {storage::RemoveShare("tank/none", true, true),
          storage::RemoveShareById(guid::guid_t("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}"), true, true)}) {
        EXPECT_TRUE(share.shareId.IsNull());
        EXPECT_EQ(share.dataset, "");
        EXPECT_EQ(share.zfsDataset, "");
        EXPECT_FALSE(share.isEnabled);
    }
    EXPECT_NE(capture.bodies().find("tpx      | Remove share tank/none\n"), std::string::npos);
    EXPECT_NE(capture.bodies().find("Remove share for shareId {0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}\n"),
              std::string::npos);
}

TEST_F(StorageManagerTest, NothingToDoStartsNoAgent) {
    test_support::log_capture_t capture;
    // This has to come before the first stored share: with a row in the table the call would have
    // something to remove and would need an agent.
    EXPECT_TRUE(storage::RemoveAllShares().empty());

    store_share("tank/s1");
    store_snapshot("b1", "tank/s1", ESnapshotStatus::NotSync);
    store_snapshot("b2", "tank/s1", ESnapshotStatus::NotSync);
    // Two rows against a retention count of 2: the count is not exceeded, so the call ends before
    // it looks at any creation time, although both rows date from 1970.
    storage::RemoveBackups("tank/s1", 2, 0);

    database::StoreDataset(SDatasetInfo("tank/a", "/a", "off", false), db());
    database::StoreDataset(SDatasetInfo("tank/b", "/b", "off", false), db());
    store_snapshot("sent", "tank/a", ESnapshotStatus::Synchronized);
    store_snapshot("failed", "tank/a", ESnapshotStatus::Failed);
    // One row is already sent and the other has failed, and neither is picked for sending, so the
    // result is empty. A failed snapshot is thus not tried again by the next send.
    EXPECT_FALSE(storage::SendSnapshot("tank/a", "tank/b"));

    const std::string bodies = capture.bodies();
    for (const std::string line :
         {"tpx      | Remove all shares\n",
          "tpx      | RemoveBackups: nothing to remove. The number of snapshots 2 for share tank/s1 is less "
          "than or "
          "equal to the retention count 2\n",
          "tpx      | Nothing to send from source dataset tank/a to target dataset tank/b\n"}) {
        EXPECT_NE(bodies.find(line), std::string::npos) << line << "\nin:\n" << bodies;
    }
}

TEST_F(StorageManagerTest, LookupsPassTheStoredRowsThrough) {
    store_share("tank/s1");
    store_share("tank/s2");
    ASSERT_EQ(storage::GetShares().size(), 2u);
    const SShareInfo share = storage::GetShare("tank/s2");
    // The helper makes the id itself, so the test first reads the row by name to learn it and then
    // looks the same share up by that id.
    EXPECT_EQ(storage::GetShareById(share.shareId).dataset, "tank/s2");

    database::StoreDataset(SDatasetInfo("tank/s1", "/s1", "off", false), db());
    for (const char* name : {"b1", "b2", "b3"}) {
        store_snapshot(name, "tank/s1", ESnapshotStatus::NotSync);
    }
    const std::vector<SSnapshotInfo> all = storage::GetSnapshots("tank/s1", "tank/s1", 0, false, -1);
    ASSERT_EQ(all.size(), 3u);
    // The same query turned round: newest first and limited to one row, which must be b3. In the
    // call before, a limit of -1 returned all three rows.
    const std::vector<SSnapshotInfo> last =
        storage::GetSnapshots("tank/s1", "tank/s1", all[0].sequenceNumber, true, 1);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].snapshot, "b3");
    EXPECT_EQ(storage::GetSnapshot("tank/s1", "b2").sequenceNumber, all[1].sequenceNumber);
    EXPECT_FALSE(storage::GetSession(1));
    EXPECT_TRUE(storage::GetCertificates().empty());
    EXPECT_FALSE(storage::GetLastCertificate());
}

// No agent runs here, so every removal that is due fails: the rows show which were due.
TEST_F(StorageManagerTest, RetentionMarksRowsWhoseRemovalFailsAndSkipsRowsFromTheFuture) {
    const int64_t now = 1800000000;  // 2027-01-15 08:00:00 UTC
    store_share("tank/s1");
    store_snapshot("old1", "tank/s1", ESnapshotStatus::NotSync, now - 30 * 86400);
    store_snapshot("old2", "tank/s1", ESnapshotStatus::Synchronized, now - 20 * 86400);
    store_snapshot("future", "tank/s1", ESnapshotStatus::NotSync, now + 3600);
    test_support::log_capture_t capture;
    // The clock is passed in, so ages are measured from the fixed time and not from the day the
    // test runs. A retention count of 0 keeps no row back for being among the newest, which leaves
    // the decision to the age alone.
    storage::RemoveBackups("tank/s1", 0, 3, [&] { return util::CDateTime::FromUnixTime(now); });
    const std::vector<SSnapshotInfo> rows = database::LoadSnapshots("tank/s1", db());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].status, ESnapshotStatus::FailedToRemove);
    // The second row is marked as well, so a failed removal does not end the walk. The row dated
    // one hour ahead gets a warning and keeps its status, and the final count of 0 shows that
    // failed removals are not counted.
    EXPECT_EQ(rows[1].status, ESnapshotStatus::FailedToRemove);
    EXPECT_EQ(rows[2].status, ESnapshotStatus::NotSync);
    const std::string bodies = capture.bodies();
    for (const std::string line : {
             "tpx      | RemoveBackups: check for deletion of 3 snapshots\n",
             "tpx      | RemoveBackups: removing snapshot old1, dataset tank/s1 due to creation time is "
             "expired "
             "2026-12-16 08:00:00 (retention days: 3)\n",
             "tpx      | ERR |Failed to remove snapshot old1 from dataset tank/s1\n",
             "tpx      | ERR |Failed to remove snapshot old2 from dataset tank/s1\n",
             "tpx      | WARN|RemoveBackups: dataset tank/s1, snapshot future: creation time 2027-01-15 "
             "09:00:00 is "
             "greater than the current time 2027-01-15 08:00:00\n",
             "tpx      | RemoveBackups: removed 0 snapshots\n",
         }) {
        EXPECT_NE(bodies.find(line), std::string::npos) << line << "in:\n" << bodies;
    }
}

TEST_F(StorageManagerTest, RetentionCountsWholeDaysAndStopsAtTheFirstRowStillAlive) {
    const int64_t now = 1800000000;  // 2027-01-15 08:00:00 UTC
    struct Case {
        const char* name;
        int64_t age;  // seconds before now
        bool due;
    };
    // An age counts in whole days and has to exceed the 3 retention days. Three days and 23 hours
    // are 342000 seconds, which is 3 whole days and not due; four days are 345600 seconds, which
    // is 4 and due.
    const Case cases[] = {
        {"three days 23 hours", 3 * 86400 + 23 * 3600, false},
        {"four days", 4 * 86400, true},
        {"three days", 3 * 86400, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses a share of its own, since all of them write to one database and rows of
        // an earlier case would otherwise join the walk.
        const std::string share = std::string("tank/") + c.name;
        store_share(share);
        store_snapshot("candidate", share, ESnapshotStatus::NotSync, now - c.age);
        store_snapshot("fresh", share, ESnapshotStatus::NotSync, now - 60);
        test_support::log_capture_t capture;
        storage::RemoveBackups(share, 0, 3, [&] { return util::CDateTime::FromUnixTime(now); });
        const std::vector<SSnapshotInfo> rows = database::LoadSnapshots(share, db());
        ASSERT_EQ(rows.size(), 2u);
        // No removal can succeed here, so FailedToRemove stands for "was due" and an unchanged
        // NotSync for "was not".
        EXPECT_EQ(rows[0].status, c.due ? ESnapshotStatus::FailedToRemove : ESnapshotStatus::NotSync);
        // The walk ends at the first row still alive: the fresh one is never tried.
        EXPECT_EQ(rows[1].status, ESnapshotStatus::NotSync);
        const std::string created = util::CDateTime::FromUnixTime(now - c.age).ToString();
        const std::string alive = "RemoveBackups: snapshot candidate, dataset " + share +
                                  ": creation time is still alive " + created + " (retention days: 3)\n";
        // The two sides must agree: the "still alive" line for the candidate appears exactly when
        // it is not due. The capture is made anew in each pass, so a line of an earlier case
        // cannot satisfy this.
        EXPECT_EQ(capture.bodies().find(alive) != std::string::npos, !c.due) << capture.bodies();
    }
}

}  // namespace
