/*
 * Checks what database::Initialize leaves on the disk: the folders, the file's mode, the tables
 * with their exact SQL, and the error for a path it cannot open. The results are read with the
 * sqlite3 tool or as raw bytes rather than through the service's own table functions. Further
 * tests start on databases that already hold tables and check that only absent ones are added.
 * Each test has a folder of its own, so their order does not matter.
 */
#include "service/database/database.h"

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "service/sqlitelib/tests/sqlite_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using test_support::mode_of;
using test_support::sqlite3_tool;

// Gives an empty string for a file that cannot be opened as well as for an empty one, so it suits
// only files known to exist.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// SQLite keeps the text of a CREATE TABLE with its line breaks and indentation. The expected texts
// below therefore need the exact number of spaces after each line break: 50 for Snapshots, 55 for
// Session and 53 for Shares.
std::string blanks(size_t count) {
    return std::string(count, ' ');
}

TEST(DatabaseInitialize, CreatesFoldersPrivateFileAndEveryTableInOrderOnce) {
    test_support::sqlite_folder_t folder;
    // Neither a nor b exists yet, so Initialize has to make two levels of folders before SQLite
    // can create the file.
    const std::string path = folder.folder() + "/a/b/tpx.db";
    database::Initialize(path);
    // Only the owner's bits are checked for the folder, which must let the owner read, write and
    // enter it. The file's mode is compared whole: nothing for group and others.
    EXPECT_EQ(mode_of(folder.folder() + "/a") & 0700, 0700);
    EXPECT_EQ(mode_of(path), 0600);

    // The rowid of sqlite_schema follows the order of creation, so this checks the order of the
    // tables as well as their names. sqlite_sequence, which SQLite adds for the AUTOINCREMENT
    // tables, is no part of the list.
    EXPECT_EQ(
        sqlite3_tool(path,
                     "SELECT name FROM sqlite_schema WHERE type='table' AND name!='sqlite_sequence' "
                     "ORDER BY rowid;"),
        "Datasets\nSnapshots\nSession\nShares\nHqsCerts\nHqsEndpoints\nHqsCachedEndpoint\nShareOperations\n"
        "ShareOperationsSetAside\n");

    // The texts as SQLite keeps them: without "IF NOT EXISTS" and the last ";".
    struct case_t {
        const char* table;
        std::string sql;
    } const cases[] = {
        {"Datasets",
         "CREATE TABLE Datasets (dataset TEXT UNIQUE PRIMARY KEY, mount_point TEXT, compression TEXT, "
         "deduplication "
         "BOOLEAN DEFAULT TRUE)"},
        {"Snapshots",
         "CREATE TABLE Snapshots (seqnumber INTEGER PRIMARY KEY AUTOINCREMENT, snapshot TEXT NOT NULL, "
         "dataset TEXT "
         "NOT NULL, zfs_dataset TEXT NOT NULL, created_time DATETIME NOT NULL, \n" +
             blanks(50) +
             "modified_time DATETIME, used_size INTEGER DEFAULT 0, refer_size INTEGER DEFAULT 0, status "
             "INTEGER "
             "DEFAULT 0)"},
        {"Session",
         "CREATE TABLE Session (seqnumber INTEGER PRIMARY KEY AUTOINCREMENT, started_time DATETIME NOT NULL, "
         "modified_time DATETIME NOT NULL, source_dataset TEXT NOT NULL, \n" +
             blanks(55) +
             "target_dataset TEXT, snapshot TEXT, incremental_snapshot TEXT, estimated_bytes INTEGER DEFAULT "
             "0, "
             "transferred_bytes INTEGER DEFAULT 0, \n" +
             blanks(55) +
             "session_type TEXT, session_id TEXT, completed BOOLEAN DEFAULT FALSE, succeeded BOOLEAN DEFAULT "
             "FALSE, "
             "error_message TEXT)"},
        {"Shares",
         "CREATE TABLE Shares (shareId TEXT UNIQUE PRIMARY KEY, dataset TEXT UNIQUE, zfs_dataset TEXT NOT "
         "NULL, "
         "mount_point TEXT NOT NULL, \n" +
             blanks(53) +
             "host TEXT, compression TEXT, deduplication BOOLEAN DEFAULT TRUE, policy_text TEXT, enable "
             "BOOLEAN "
             "DEFAULT TRUE)"},
        {"HqsCerts",
         "CREATE TABLE HqsCerts (cert_bytes TEXT NOT NULL, key_bytes TEXT, timestamp DATETIME NOT NULL)"},
        {"HqsEndpoints", "CREATE TABLE HqsEndpoints (host TEXT NOT NULL, port INTEGER NOT NULL)"},
        {"HqsCachedEndpoint", "CREATE TABLE HqsCachedEndpoint (host TEXT NOT NULL, port INTEGER NOT NULL)"},
        {"ShareOperations",
         "CREATE TABLE ShareOperations (dataset TEXT UNIQUE PRIMARY KEY, operation TEXT NOT NULL, "
         "zfs_dataset "
         "TEXT NOT NULL, old_mount_point TEXT NOT NULL, new_mount_point TEXT NOT NULL, host TEXT NOT NULL, "
         "made TEXT NOT NULL, arguments TEXT NOT NULL, started_time DATETIME NOT NULL)"},
        {"ShareOperationsSetAside",
         "CREATE TABLE ShareOperationsSetAside (dataset, operation, zfs_dataset, old_mount_point, "
         "new_mount_point, host, made, arguments, started_time, reason TEXT, set_aside_time DATETIME)"},
    };
    // The texts must match to the last space, so a change to a CREATE statement has to be made
    // here too. Databases that already have the table keep their old text, as IF NOT EXISTS skips
    // them.
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.table);
        EXPECT_EQ(
            sqlite3_tool(path, std::string("SELECT sql FROM sqlite_schema WHERE name='") + c.table + "';"),
            c.sql + "\n");
    }

    // A second start must write nothing. Comparing the bytes shows more than comparing rows would,
    // as a change to the header or the layout of the pages counts too.
    const std::string before = file_bytes(path);
    database::Initialize(path);
    EXPECT_EQ(file_bytes(path), before);
}

// A folder stands where the file should be, and SQLite answers with code 14. The whole text is
// compared, so a "--tr:" line added on the way up would fail the test.
TEST(DatabaseInitialize, FolderPathFailsWithTheOpenErrorAlone) {
    test_support::sqlite_folder_t folder;
    test_support::log_capture_t capture;
    EXPECT_EQ(test_support::what_of([&] { database::Initialize(folder.folder()); }),
              "Sqlite error. Code: 14. Message: unable to open database file");
}

// A database made before the table of share operations existed: the next start adds it, and the
// rows already there stay as they were.
TEST(DatabaseInitialize, AddsTheTablesAnEarlierDatabaseLacksAndKeepsItsRows) {
    test_support::sqlite_folder_t folder;
    database::Initialize(folder.path());
    // The nine values stand in the order of the columns of Shares, from shareId to enable, as the
    // INSERT names none. Dropping the two tables afterwards turns the full database into the
    // earlier one.
    sqlite3_tool(
        folder.path(),
        "INSERT INTO Shares VALUES ('{00000000-0000-0000-0000-000000000001}', 'tank/s', 'tank/s', '/s', "
        "'host1', 'off', 0, '', 1); DROP TABLE ShareOperations; DROP TABLE ShareOperationsSetAside;");
    const std::string before = sqlite3_tool(folder.path(), "SELECT * FROM Shares;");
    database::Initialize(folder.path());
    // The "0" proves two things: the table is there again, since a SELECT on an absent one fails,
    // and it is empty.
    EXPECT_EQ(sqlite3_tool(folder.path(), "SELECT count(*) FROM ShareOperations;"), "0\n");
    EXPECT_EQ(sqlite3_tool(folder.path(), "SELECT count(*) FROM ShareOperationsSetAside;"), "0\n");
    EXPECT_EQ(sqlite3_tool(folder.path(), "SELECT * FROM Shares;"), before);
}

// Tables are matched by name alone. A Shares with other columns is neither altered nor replaced,
// so a column added to the service's CREATE statement does not reach databases that already have
// the table.
TEST(DatabaseInitialize, LeavesAnExistingTableAsItIs) {
    test_support::sqlite_folder_t folder;
    sqlite3_tool(folder.path(), "CREATE TABLE Shares (other TEXT);");
    database::Initialize(folder.path());
    EXPECT_EQ(sqlite3_tool(folder.path(), "SELECT sql FROM sqlite_schema WHERE name='Shares';"),
              "CREATE TABLE Shares (other TEXT)\n");
}

}  // namespace
