#include "service/database/shares_table.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/database/database.h"
#include "service/sqlitelib/tests/sqlite_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using test_support::sqlite3_tool;

const char* const kStoredSharesSchema =
    "CREATE TABLE Shares (shareId TEXT UNIQUE PRIMARY KEY, dataset TEXT UNIQUE, zfs_dataset TEXT NOT NULL, "
    "mount_point TEXT NOT NULL, \n"
    "                                                     host TEXT, compression TEXT, deduplication BOOLEAN "
    "DEFAULT TRUE, policy_text TEXT, enable BOOLEAN DEFAULT TRUE)";

SShareInfo make_share(const std::string& dataset,
                      const std::string& id = "{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}") {
    return SShareInfo(guid::guid_t(id), dataset, "pool/" + dataset, "/mnt/" + dataset, "h1,h2", "lz4", false,
                      "<Policy a=\"1\"/>", true);
}

void expect_same(const SShareInfo& a, const SShareInfo& b) {
    EXPECT_EQ(ShareInfoToXml(a), ShareInfoToXml(b));
}

class SharesTableTest : public ::testing::Test {
protected:
    void SetUp() override { database::Initialize(path()); }
    std::string path() const { return folder_.path(); }
    std::string rows() { return sqlite3_tool(path(), "SELECT count(*) FROM Shares;"); }

    test_support::sqlite_folder_t folder_;
};

TEST_F(SharesTableTest, StoredShareReadsBackUnchangedEvenWithQuotesInItsValues) {
    SShareInfo share = make_share("a'; DROP TABLE Shares;--");
    share.host = "x\"y";
    database::StoreShare(share, path());

    const auto by_name = database::LoadShare(share.dataset, path());
    ASSERT_TRUE(by_name);
    expect_same(*by_name, share);
    const auto by_id = database::LoadShareById(share.shareId, path());
    ASSERT_TRUE(by_id);
    expect_same(*by_id, share);
    EXPECT_TRUE(database::IsShareExist(share.dataset, path()));
    EXPECT_TRUE(database::IsShareIdExist(share.shareId, path()));
    EXPECT_EQ(sqlite3_tool(path(), "SELECT shareId, dataset, deduplication, enable FROM Shares;"),
              "{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}|a'; DROP TABLE Shares;--|0|1\n");
}

TEST_F(SharesTableTest, MissingShareIsNoErrorAndItsTraceEndsOk) {
    test_support::log_capture_t capture;
    EXPECT_FALSE(database::LoadShare("none", path()));
    EXPECT_FALSE(database::LoadShareById(guid::guid_t::Create(), path()));
    EXPECT_FALSE(database::IsShareExist("none", path()));
    EXPECT_TRUE(database::LoadShares(path()).empty());
    EXPECT_NE(capture.bodies().find("Database: load share: dataset none ok.\n"), std::string::npos)
        << capture.bodies();
}

TEST_F(SharesTableTest, SecondShareOfADatasetFailsWithTheStoredSchemaAndAddsNoRow) {
    database::StoreShare(make_share("a"), path());
    test_support::log_capture_t capture;
    EXPECT_EQ(test_support::what_of([&] {
                  database::StoreShare(make_share("a", "{11111111-2222-3333-4444-555555555555}"), path());
              }),
              std::string("Sqlite error. Code: 19. Message: UNIQUE constraint failed: Shares.dataset\n"
                          "--tr:Failed to store share info. Table shema ") +
                  kStoredSharesSchema);
    EXPECT_EQ(rows(), "1\n");
    EXPECT_NE(capture.bodies().find("Database: store share Failed.\n"), std::string::npos)
        << capture.bodies();
}

TEST_F(SharesTableTest, WriteWithoutItsTableCarriesAnEmptySchema) {
    sqlite3_tool(path(), "DROP TABLE Shares;");
    EXPECT_EQ(test_support::what_of([&] { database::DeleteShare(guid::guid_t::Create(), path()); }),
              "Sqlite error. Code: 1. Message: no such table: Shares\n"
              "--tr:Failed to delete share info. Table shema ");
}

TEST_F(SharesTableTest, UpdateRewritesOnlyTheManagedColumns) {
    database::StoreShare(make_share("a"), path());
    SShareInfo changed = make_share("a");
    changed.zfsDataset = "pool/other";
    changed.mountPoint = "/elsewhere";
    changed.host = "h9";
    changed.compression = "off";
    changed.isDeduplication = true;
    changed.policyText = "";
    changed.isEnabled = false;
    database::UpdateShare(changed, path());
    database::UpdateShare(make_share("b", "{11111111-2222-3333-4444-555555555555}"),
                          path());  // no row: no change

    const auto loaded = database::LoadShare("a", path());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->zfsDataset, "pool/other");
    EXPECT_EQ(loaded->mountPoint, "/mnt/a");
    EXPECT_EQ(loaded->host, "h1,h2");
    EXPECT_EQ(loaded->compression, "off");
    EXPECT_TRUE(loaded->isDeduplication);
    EXPECT_EQ(loaded->policyText, "");
    EXPECT_FALSE(loaded->isEnabled);
    EXPECT_EQ(rows(), "1\n");

    database::DeleteShare(changed.shareId, path());
    EXPECT_EQ(rows(), "0\n");
}

TEST_F(SharesTableTest, MountPointAndHostUpdatesRewriteOnlyTheirColumn) {
    const SShareInfo share = make_share("a");
    database::StoreShare(share, path());
    database::StoreShare(make_share("b", "{11111111-2222-3333-4444-555555555555}"), path());
    database::UpdateShareMountPoint(share.shareId, "/moved", path());
    database::UpdateShareMountPoint(guid::guid_t::Create(), "/nowhere", path());  // no row: no change
    database::UpdateShareHost(share.shareId, "192.0.2.2,host2", path());
    database::UpdateShareHost(guid::guid_t::Create(), "nobody", path());

    SShareInfo expected = share;
    expected.mountPoint = "/moved";
    expected.host = "192.0.2.2,host2";
    EXPECT_EQ(ShareInfoToXml(*database::LoadShare("a", path())), ShareInfoToXml(expected));
    EXPECT_EQ(database::LoadShare("b", path())->mountPoint, "/mnt/b");
    EXPECT_EQ(database::LoadShare("b", path())->host, make_share("b").host);
}

TEST_F(SharesTableTest, RowWithANullHostFailsEveryLoad) {
    database::StoreShare(make_share("a"), path());
    sqlite3_tool(path(), "UPDATE Shares SET host=NULL;");
    const std::string mismatch =
        "Failed to retrieve data from sqlite query result. Type doesn't match: written type: 5 and desired "
        "type: 3";
    EXPECT_EQ(test_support::what_of([&] { database::LoadShare("a", path()); }),
              mismatch + "\n--tr:Failed to load share info.");
    EXPECT_EQ(test_support::what_of([&] { database::LoadShareById(make_share("a").shareId, path()); }),
              mismatch + "\n--tr:Failed to load share info.");
    EXPECT_EQ(test_support::what_of([&] { database::LoadShares(path()); }),
              mismatch + "\n--tr:Failed to load share list.");
}

TEST(ShareInfoXml, WritesEveryValueAsAnAttributeInOrder) {
    const SShareInfo share = make_share("a");
    EXPECT_EQ(
        ShareInfoToXml(share),
        "<ShareInfo ShareId=\"{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}\" Dataset=\"a\" ZfsDataset=\"pool/a\" "
        "MountPoint=\"/mnt/a\" Host=\"h1,h2\" Compression=\"lz4\" IsDeduplication=\"false\" "
        "IsEnabled=\"true\" PolicyText='&lt;Policy a=&quot;1&quot;/&gt;' />");  // TinyXML's quotes
    EXPECT_EQ(ShareInfoListToXml({}), "<ShareInfoList />");
    const std::string two = ShareInfoListToXml({make_share("x"), make_share("y")});
    EXPECT_EQ(two.find("<ShareInfoList><ShareInfo "), 0u) << two;
    EXPECT_LT(two.find("Dataset=\"x\""), two.find("Dataset=\"y\""));
}

}  // namespace
