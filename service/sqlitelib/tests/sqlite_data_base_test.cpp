#include "service/sqlitelib/sqlite_data_base.h"

#include <sys/stat.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "service/sqlitelib/sqlite_statement.h"
#include "service/sqlitelib/tests/sqlite_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using sqlitelib::CSqliteDataBase;
using sqlitelib::CSqliteStatement;
using test_support::mode_of;

int folder_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<int>(0755 & ~mask);
}

TEST(CSqliteDataBase, CreatesMissingFoldersAndAPrivateFileWhoseJournalIsPrivateToo) {
    test_support::sqlite_folder_t folder;
    const std::string path = folder.folder() + "/a/b/tpx.db";
    CSqliteDataBase<int> db(path, true);
    EXPECT_EQ(mode_of(folder.folder() + "/a"), folder_mode());
    EXPECT_EQ(mode_of(folder.folder() + "/a/b"), folder_mode());
    EXPECT_EQ(mode_of(path), 0600);

    CSqliteStatement(db.GetConnection(), "CREATE TABLE t (x TEXT);").Execute();
    auto transaction = db.BeginTransaction();
    CSqliteStatement(db.GetConnection(), "INSERT INTO t VALUES ('secret');").Execute();
    EXPECT_EQ(mode_of(path + "-journal"), 0600);
}

TEST(CSqliteDataBase, FailsToOpenWhatIsNoDatabaseFileWithSqliteText) {
    test_support::sqlite_folder_t folder;
    struct case_t {
        const char* name;
        std::string path;
        bool create;
    } const cases[] = {
        {"a folder", folder.folder(), true},
        {"a missing file without create", folder.path(), false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test_support::what_of([&] { CSqliteDataBase<int> db(c.path, c.create); }),
                  "Sqlite error. Code: 14. Message: unable to open database file");
    }
    EXPECT_EQ(mode_of(folder.path()), -1);
}

TEST(CSqliteDataBase, FolderThatCannotBeMadeFailsWithTheFolderError) {
    test_support::sqlite_folder_t folder;
    std::ofstream(folder.folder() + "/file") << "x";
    const std::string what =
        test_support::what_of([&] { CSqliteDataBase<int> db(folder.folder() + "/file/sub/tpx.db", true); });
    EXPECT_NE(what.find("Failed to get file system object info: '" + folder.folder() + "/file/sub/'"),
              std::string::npos)
        << what;
    EXPECT_EQ(what.find("Sqlite error"), std::string::npos) << what;
}

TEST(CSqliteDataBase, KeepsTheModeOfAnExistingFileAndWarnsOnceWhenOthersMayReadIt) {
    test_support::sqlite_folder_t folder;
    { CSqliteDataBase<int> made(folder.path(), true); }
    ASSERT_EQ(chmod(folder.path().c_str(), 0644), 0);
    test_support::log_capture_t capture;
    { CSqliteDataBase<int> first(folder.path(), true); }
    { CSqliteDataBase<int> second(folder.path(), false); }
    EXPECT_EQ(mode_of(folder.path()), 0644);
    EXPECT_EQ(capture.bodies(), "sqlite   | WARN|Database file [" + folder.path() +
                                    "] may be read by group or others (mode 0644).\n");
}

TEST(CSqliteDataBase, ConnectionStaysOpenWhileAStatementMadeFromItLives) {
    test_support::sqlite_folder_t folder;
    sqlitelib::connection_ptr_t connection;
    {
        CSqliteDataBase<int> db(folder.path(), true);
        connection = db.GetConnection();
    }
    CSqliteStatement statement(connection, "SELECT 1;");
    connection.reset();
    int64_t value = 0;
    statement.ReadRows({sqlitelib::column_type_t::kInteger},
                       [&](const CSqliteStatement& row) { value = row.GetInt64(0); });
    EXPECT_EQ(value, 1);
}

}  // namespace
