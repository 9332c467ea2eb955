#include "service/database/snapshots_table.h"

#include <sqlite3.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/database/database.h"
#include "service/sqlitelib/tests/sqlite_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using test_support::sqlite3_tool;

util::CDateTime at(time_t seconds, uint32_t nanoseconds = 0) {
    return util::CDateTime(seconds, nanoseconds);
}

SSnapshotInfo make_snapshot(const std::string& name, const std::string& dataset = "share",
                            ESnapshotStatus status = ESnapshotStatus::NotSync) {
    return SSnapshotInfo(name, dataset, "pool/" + dataset, at(1700000000), at(1700000100), 10, 20, 0, status);
}

std::vector<std::string> names(const std::vector<SSnapshotInfo>& snapshots) {
    std::vector<std::string> result;
    for (const SSnapshotInfo& snapshot : snapshots) {
        result.push_back(snapshot.snapshot + "#" + std::to_string(snapshot.sequenceNumber));
    }
    return result;
}

class SnapshotsTableTest : public ::testing::Test {
protected:
    void SetUp() override { database::Initialize(path()); }
    std::string path() const { return folder_.path(); }
    SSnapshotInfo store(SSnapshotInfo snapshot) {
        database::StoreSnapshot(snapshot, path());
        return snapshot;
    }

    test_support::sqlite_folder_t folder_;
};

TEST_F(SnapshotsTableTest, SequenceNumbersStartAtOneAndAreNeverReused) {
    test_support::log_capture_t capture;
    EXPECT_EQ(store(make_snapshot("s1")).sequenceNumber, 1u);
    EXPECT_EQ(store(make_snapshot("s2")).sequenceNumber, 2u);
    EXPECT_NE(capture.bodies().find("tpx      | New sequence number = 2\n"), std::string::npos)
        << capture.bodies();
    database::DeleteSnapshots("share", path());
    EXPECT_EQ(database::GetSnapshotCount("share", path()), 0);
    EXPECT_EQ(store(make_snapshot("s3")).sequenceNumber, 3u);
}

// A removal whose destroy failed after the row went writes it again: the central server knows the
// backup by its number.
TEST_F(SnapshotsTableTest, ARowWrittenAgainKeepsItsNumberAndANumberHeldIsRefused) {
    const SSnapshotInfo first = store(make_snapshot("s1"));
    const SSnapshotInfo second = store(make_snapshot("s2"));
    database::DeleteSnapshot(first, path());
    database::StoreSnapshotAgain(first, path());
    EXPECT_EQ(names(database::LoadSnapshots("share", path())), (std::vector<std::string>{"s1#1", "s2#2"}));
    EXPECT_EQ(SnapshotInfoToXml(*database::LoadSnapshot("s1", "share", path())), SnapshotInfoToXml(first));
    EXPECT_NE(
        test_support::what_of([&] { database::StoreSnapshotAgain(second, path()); }).find("Sqlite error"),
        std::string::npos);
    EXPECT_EQ(store(make_snapshot("s3")).sequenceNumber, 3u);
}

TEST_F(SnapshotsTableTest, StoredRecordReadsBackWithWholeSecondTimes) {
    SSnapshotInfo snapshot = make_snapshot("s1");
    snapshot.createdTime = at(1700000000, 999999999);
    snapshot.usedSize = 1ull << 40;
    snapshot.status = ESnapshotStatus::FailedToRemove;
    database::StoreSnapshot(snapshot, path());

    const auto loaded = database::LoadSnapshot("s1", "share", path());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->createdTime, at(1700000000));
    EXPECT_EQ(loaded->modifiedTime, at(1700000100));
    EXPECT_EQ(loaded->usedSize, 1ull << 40);
    EXPECT_EQ(loaded->referSize, 20u);
    EXPECT_EQ(loaded->status, ESnapshotStatus::FailedToRemove);
    EXPECT_EQ(loaded->sequenceNumber, 1u);
    EXPECT_EQ(sqlite3_tool(path(), "SELECT created_time, modified_time FROM Snapshots;"),
              "2023-11-14 22:13:20|2023-11-14 22:15:00\n");
    EXPECT_TRUE(database::LoadSnapshotByZfsDataset("s1", "pool/share", path()));
    EXPECT_FALSE(database::LoadSnapshotByZfsDataset("s1", "share", path()));
    EXPECT_TRUE(database::IsSnapshotExist("s1", "share", path()));
    EXPECT_FALSE(database::IsSnapshotExist("s1", "other", path()));
}

TEST_F(SnapshotsTableTest, PagedQueriesFollowOrderAndLimit) {
    for (const char* name : {"a", "b", "c"}) {
        store(make_snapshot(name));
    }
    store(make_snapshot("other", "elsewhere"));
    struct case_t {
        uint64_t after;
        bool desc;
        int limit;
        std::vector<std::string> expected;
    } const cases[] = {
        {0, false, 0, {"a#1", "b#2", "c#3"}},
        {0, true, 1, {"c#3"}},
        {1, false, -1, {"b#2", "c#3"}},
        {3, false, 0, {}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(std::to_string(c.after) + (c.desc ? " desc " : " asc ") + std::to_string(c.limit));
        EXPECT_EQ(names(database::LoadSnapshotsFromSequence(path(), "share", c.after, c.desc, c.limit)),
                  c.expected);
    }

    SSnapshotInfo a = *database::LoadSnapshot("a", "share", path());
    SSnapshotInfo b = *database::LoadSnapshot("b", "share", path());
    a.status = b.status = ESnapshotStatus::Synchronized;
    database::SetSnapshotSyncStatus(a, path());
    database::SetSnapshotSyncStatus(b, path());
    // Both changed within this second: make b the later one.
    sqlite3_tool(path(), "UPDATE Snapshots SET modified_time='2099-01-01 00:00:00' WHERE snapshot='b';");
    EXPECT_EQ(names(database::LoadSnapshotsByStatus(path(), "share", 2, true, 1)),
              (std::vector<std::string>{"b#2"}));
    EXPECT_EQ(names(database::LoadSnapshotsByStatus(path(), "share", 2, false, -1)),
              (std::vector<std::string>{"a#1", "b#2"}));
    EXPECT_EQ(database::LoadAllSnapshots(path()).size(), 4u);
    EXPECT_EQ(names(database::LoadSnapshots("share", path())),
              (std::vector<std::string>{"a#1", "b#2", "c#3"}));
}

TEST_F(SnapshotsTableTest, SyncStatusOfAnUnstoredRecordChangesNothingButItsTime) {
    store(make_snapshot("s1"));
    SSnapshotInfo ghost = make_snapshot("ghost");
    ghost.status = ESnapshotStatus::Failed;
    const time_t before = time(nullptr);
    database::SetSnapshotSyncStatus(ghost, path());
    EXPECT_GE(ghost.modifiedTime.GetUnixTime(), before);
    EXPECT_EQ(ghost.modifiedTime.GetNanoseconds(), 0u);
    EXPECT_EQ(sqlite3_tool(path(), "SELECT snapshot, status FROM Snapshots;"), "s1|0\n");

    database::DeleteSnapshot(make_snapshot("s1"), path());
    EXPECT_EQ(database::GetSnapshotCount("share", path()), 0);
}

TEST_F(SnapshotsTableTest, DeletingASnapshotOfACloneKeepsTheSameNamedOneOfTheOldDataset) {
    store(make_snapshot("s1"));
    SSnapshotInfo in_clone = make_snapshot("s1");
    in_clone.zfsDataset = "pool/share:_:s0";
    store(in_clone);

    database::DeleteSnapshot(in_clone, path());
    EXPECT_EQ(sqlite3_tool(path(), "SELECT snapshot, zfs_dataset FROM Snapshots;"), "s1|pool/share\n");

    SSnapshotInfo unplaced = make_snapshot("s1");
    unplaced.zfsDataset.clear();
    database::DeleteSnapshot(unplaced, path());
    EXPECT_EQ(database::GetSnapshotCount("share", path()), 0);
}

TEST_F(SnapshotsTableTest, AnotherWritersLockHeldBeyondTheWaitFailsTheStoreAndKeepsTheNumber) {
    const test_support::busy_timeout_t wait(100);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);

    SSnapshotInfo snapshot = make_snapshot("s1");
    snapshot.sequenceNumber = 77;
    const std::string what = test_support::what_of([&] { database::StoreSnapshot(snapshot, path()); });
    EXPECT_EQ(what.substr(0, what.find('\n')), "Sqlite error. Code: 5. Message: database is locked");
    EXPECT_NE(what.find("\n--tr:Failed to store snapshots info. Table shema CREATE TABLE Snapshots ("),
              std::string::npos)
        << what;
    EXPECT_EQ(snapshot.sequenceNumber, 77u);

    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close_v2(other);
    EXPECT_EQ(database::GetSnapshotCount("share", path()), 0);
}

TEST_F(SnapshotsTableTest, TimeThatDoesNotParseFailsTheLoad) {
    store(make_snapshot("s1"));
    sqlite3_tool(path(), "UPDATE Snapshots SET modified_time='yesterday';");
    EXPECT_EQ(test_support::what_of([&] { database::LoadSnapshots("share", path()); }),
              "Unable to convert string [yesterday] with date format [%Y-%m-%d %H:%M:%S] to DateTime.\n"
              "--tr:Failed to load snapshot list.");
}

TEST(SnapshotInfoXml, ListAndSingleFormsUseTheirOwnNames) {
    SSnapshotInfo snapshot = make_snapshot("s1");
    snapshot.status = static_cast<ESnapshotStatus>(7);
    snapshot.sequenceNumber = 5;
    const std::string attributes =
        "Snapshot=\"s1\" Dataset=\"share\" ZfsDataset=\"pool/share\" Timestamp=\"2023-11-14 22:13:20\" "
        "CreatedTime=\"2023-11-14 22:13:20\" ModifiedTime=\"2023-11-14 22:15:00\" UsedSize=\"10\" "
        "ReferSize=\"20\" "
        "Status=\"Unknown\" SequenceNumber=\"5\"";
    EXPECT_EQ(SnapshotInfoToXml(snapshot), "<SnapshotInfo " + attributes + " />");
    EXPECT_EQ(SnapshotInfoListToXml({snapshot}),
              "<ShapshotInfoList><ShapshotInfo " + attributes + " /></ShapshotInfoList>");
    EXPECT_EQ(SnapshotInfoListToXml({}), "<ShapshotInfoList />");
    const struct {
        ESnapshotStatus status;
        const char* text;
    } statuses[] = {{ESnapshotStatus::NotSync, "NotSync"},
                    {ESnapshotStatus::Sent, "Sent"},
                    {ESnapshotStatus::Synchronized, "Synchronized"},
                    {ESnapshotStatus::Failed, "Failed"},
                    {ESnapshotStatus::FailedToRemove, "FailedToRemove"}};
    for (const auto& s : statuses) {
        EXPECT_EQ(snapshot_status_text(s.status), s.text);
    }
}

}  // namespace
