/*
 * Checks the record of a dataset, SDatasetInfo with its XML form, and the functions that keep such
 * records in the table Datasets. The first test needs no database; the others run on a fixture
 * that initializes a new one for each. Records go in and out through the database functions, while
 * the sqlite3 tool looks at the raw columns or plants values those functions would not write.
 * Lists and records are mostly compared by their XML, which covers all four fields at once.
 */
#include "service/database/datasets_table.h"

#include <string>

#include <gtest/gtest.h>

#include "service/database/database.h"
#include "service/sqlitelib/tests/sqlite_test_support.h"
#include "tests/support/what_of.h"

namespace {

using test_support::sqlite3_tool;

// googletest builds a new fixture object for every test, so each has its own folder and no rows
// from another. SetUp is needed before any table function, as those do not create the database
// file themselves.
class DatasetsTableTest : public ::testing::Test {
protected:
    void SetUp() override { database::Initialize(path()); }
    std::string path() const { return folder_.path(); }

    test_support::sqlite_folder_t folder_;
};

TEST(SDatasetInfo, TakesNameMountPointPathCompressionAndDedupFromTheZfsRecord) {
    commanders::zfs::SZfsDatasetInfo zfs;
    zfs.name = "pool/a";
    zfs.compression = "lz4";
    zfs.dedup = true;
    // No mount point is set yet: the attribute is still written, with an empty value, instead of
    // being left out.
    EXPECT_EQ(
        DatasetInfoToXml(SDatasetInfo(zfs)),
        "<DatasetInfo Dataset=\"pool/a\" MountPoint=\"\" Compression=\"lz4\" IsDeduplication=\"true\" />");
    // The mount point has to be given a value before its path can be set through the arrow.
    zfs.mountpoint = commanders::zfs::SZfsMountpoint();
    zfs.mountpoint->path = "/mnt/a";
    EXPECT_EQ(SDatasetInfo(zfs).mountPoint, "/mnt/a");
    // An empty list is still an element of its own, not an empty text.
    EXPECT_EQ(DatasetInfoListToXml({}), "<DatasetInfoList />");
    EXPECT_EQ(
        DatasetInfoListToXml({SDatasetInfo("x", "", "off", false), SDatasetInfo("y", "/y", "on", true)}),
        "<DatasetInfoList><DatasetInfo Dataset=\"x\" MountPoint=\"\" Compression=\"off\" "
        "IsDeduplication=\"false\" /><DatasetInfo Dataset=\"y\" MountPoint=\"/y\" Compression=\"on\" "
        "IsDeduplication=\"true\" /></DatasetInfoList>");
}

TEST_F(DatasetsTableTest, StoresUpdatesLoadsAndDeletesByName) {
    // On an empty table a missing name is no error: the load gives an empty optional, the check
    // false and the list no elements.
    EXPECT_FALSE(database::LoadDataset("pool/a", path()));
    EXPECT_FALSE(database::IsDatasetExist("pool/a", path()));
    EXPECT_TRUE(database::LoadDatasets(path()).empty());

    // The sqlite3 tool prints NULL and an empty text alike, as nothing. typeof tells them apart
    // and shows that an empty mount point is stored as text, which matters because a NULL in a
    // column can make the load fail.
    database::StoreDataset(SDatasetInfo("pool/a", "", "off", true), path());
    database::StoreDataset(SDatasetInfo("pool/b", "/b", "lz4", false), path());
    EXPECT_EQ(sqlite3_tool(path(),
                           "SELECT dataset, mount_point, typeof(mount_point), deduplication FROM Datasets;"),
              "pool/a||text|1\npool/b|/b|text|0\n");

    database::UpdateDataset(SDatasetInfo("pool/a", "/a", "gzip", false), path());
    // An update of an unknown name neither throws nor inserts; the list further down still has
    // just pool/a and pool/b.
    database::UpdateDataset(SDatasetInfo("pool/none", "/n", "gzip", false), path());
    const auto a = database::LoadDataset("pool/a", path());
    ASSERT_TRUE(a);
    EXPECT_EQ(DatasetInfoToXml(*a),
              "<DatasetInfo Dataset=\"pool/a\" MountPoint=\"/a\" Compression=\"gzip\" "
              "IsDeduplication=\"false\" />");
    EXPECT_TRUE(database::IsDatasetExist("pool/b", path()));
    // pool/b must come back as it was stored, which shows that the update of pool/a touched only
    // the row of that name.
    EXPECT_EQ(DatasetInfoListToXml(database::LoadDatasets(path())),
              DatasetInfoListToXml({*a, SDatasetInfo("pool/b", "/b", "lz4", false)}));

    database::DeleteDataset("pool/a", path());
    // Deleting an unknown name passes silently too, and one row, pool/b, is left.
    database::DeleteDataset("pool/none", path());
    EXPECT_EQ(database::LoadDatasets(path()).size(), 1u);
}

TEST_F(DatasetsTableTest, SecondStoreOfANameFailsWithTheStoredSchema) {
    database::StoreDataset(SDatasetInfo("pool/a", "", "off", true), path());
    EXPECT_EQ(test_support::what_of(
                  [&] { database::StoreDataset(SDatasetInfo("pool/a", "/x", "on", false), path()); }),
              "Sqlite error. Code: 19. Message: UNIQUE constraint failed: Datasets.dataset\n"
              "--tr:Failed to store dataset info. Table shema CREATE TABLE Datasets (dataset TEXT UNIQUE "
              "PRIMARY KEY, "
              "mount_point TEXT, compression TEXT, deduplication BOOLEAN DEFAULT TRUE)");
    // One row with an empty mount point is the first record; the "/x" of the failed store left no
    // trace.
    EXPECT_EQ(sqlite3_tool(path(), "SELECT count(*), mount_point FROM Datasets;"), "1|\n");
}

TEST_F(DatasetsTableTest, ValuesWrittenByAnotherToolAreCheckedOnEveryLoad) {
    // SQLite has no boolean type and keeps the 2 as an integer. On loading, it counts as true like
    // any value but 0 would in C++.
    sqlite3_tool(path(), "INSERT INTO Datasets VALUES ('pool/two', '/t', 'on', 2);");
    EXPECT_TRUE(database::LoadDataset("pool/two", path())->isDeduplication);

    // Several bad columns: the last of them is reported.
    sqlite3_tool(path(), "INSERT INTO Datasets VALUES ('pool/bad', NULL, 'on', 'yes');");
    // 'yes' cannot be turned into a number, so SQLite keeps it as text, type 3, where an integer,
    // type 1, is wanted. The good row pool/two does not help: one bad row fails the whole list.
    EXPECT_EQ(test_support::what_of([&] { database::LoadDatasets(path()); }),
              "Failed to retrieve data from sqlite query result. Type doesn't match: written type: 3 and "
              "desired type: "
              "1\n--tr:Failed to load dataset list.");
}

}  // namespace
