// The start tells a new database from one that lost its records: a file that the service made
// before and that is now empty or gone, or another program's database, is refused as it is; only
// the start makes the file, and a call on a file gone meanwhile fails instead of making a new one.
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "service/database/database.h"
#include "service/database/session_table.h"
#include "service/database/shares_table.h"
#include "service/database/snapshots_table.h"
#include "service/sqlitelib/tests/sqlite_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using test_support::sqlite3_tool;
using test_support::what_of;

// The whole file, "<missing>" when there is none.
std::string bytes_of(const std::string& path) {
    // The constructor opens the file, so one that cannot be opened leaves the stream failed at
    // once. A file of 0 bytes opens well and gives an empty string, which keeps "empty" and "gone"
    // apart for the tests that compare before and after.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return "<missing>";
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the caller goes on. What the file held before is cut off, and with no bytes to write the opening
// alone still creates it.
void put_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The names come sorted from the inner query, since group_concat follows the order in which it
// gets its rows. sqlite_sequence is left out because SQLite makes it by itself for AUTOINCREMENT
// columns.
std::string service_tables(const std::string& path) {
    return sqlite3_tool(
        path,
        "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_schema WHERE type='table' "
        "AND name!='sqlite_sequence' ORDER BY name);");
}

// A new guid on each call keeps shareId, which is UNIQUE in Shares, from clashing. Callers that
// store several shares in one database need only give different dataset names, as that column is
// UNIQUE too.
SShareInfo share_named(const std::string& dataset) {
    return SShareInfo(guid::guid_t::Create(), dataset, dataset, "/" + dataset, "host1", "off", false, "",
                      true);
}

TEST(DatabaseStart, RefusesAFileThatLostTheRecordsOfTheServiceOrIsNotItsOwnAndLeavesItAsItWas) {
    // The common end of two refusals, for a file without tables and for no file at all; both cases
    // set made_before, without which the same files count as a first start.
    const std::string lost =
        ", while the service made its database there before: its shares and backups would be forgotten. Put "
        "the file back, or remove CreatedDatabasePath from the service's settings to start with a new "
        "database";
    // One file as the start finds it and the whole text it must be refused with. made_before goes
    // to Initialize as its second argument.
    struct case_t {
        const char* name;
        std::function<void(const std::string& path)> make;  // none: no file
        bool made_before;
        std::string refusal;  // "%p" stands for the path
    };
    const case_t cases[] = {
        {"a file of 0 bytes where the service made its database",
         [](const std::string& path) { put_bytes(path, ""); }, true,
         "Database file [%p] holds no table" + lost},
        {"no file where the service made its database", nullptr, true,
         "Database file [%p] is missing" + lost},
        {"another program's database",
         [](const std::string& path) {
             // Made in the order places, bookmarks, but named in the refusal as bookmarks, places:
             // the message sorts the names.
             sqlite3_tool(path,
                          "CREATE TABLE moz_places (id INTEGER); CREATE TABLE moz_bookmarks (id INTEGER);");
         },
         false,
         "Database file [%p] holds tables of another program (moz_bookmarks, moz_places) and none of the "
         "service's: it is not the service's database"},
        {"another program's database where the service made its own",
         [](const std::string& path) {
             // Six tables, one more than the refusal names: a to e are listed and "..." stands for
             // f. With made_before set the text still speaks of another program's tables, not of
             // lost records.
             sqlite3_tool(path,
                          "CREATE TABLE a (id); CREATE TABLE b (id); CREATE TABLE c (id); CREATE TABLE d "
                          "(id); CREATE TABLE e (id); CREATE TABLE f (id);");
         },
         true,
         "Database file [%p] holds tables of another program (a, b, c, d, e, ...) and none of the service's: "
         "it is not the service's database"},
        // Kept as they were refused before, now with the file named.
        {"zeros", [](const std::string& path) { put_bytes(path, std::string(8192, '\0')); }, false,
         "Sqlite error. Code: 26. Message: file is not a database\n--tr:Failed to read the tables of "
         "database [%p]"},
        {"text", [](const std::string& path) { put_bytes(path, "DatabasePath = /var/lib/kavor\n"); }, false,
         "Sqlite error. Code: 26. Message: file is not a database\n--tr:Failed to read the tables of "
         "database [%p]"},
        {"a database cut short",
         [](const std::string& path) {
             // A sound database is built beside the file under test, so that `path` itself is
             // written only once, by the cut below.
             database::Initialize(path + ".whole");
             // The rows make the file far longer than the 6000 bytes kept. The number in each name
             // keeps the datasets different.
             for (int i = 0; i < 200; ++i) {
                 database::StoreShare(share_named("pool/share number " + std::to_string(i)), path + ".whole");
             }
             // The first 6000 bytes still hold SQLite's header, so the file passes as a database
             // and fails as a damaged one, with code 11. The zeros and the text above have no such
             // header and get code 26.
             put_bytes(path, bytes_of(path + ".whole").substr(0, 6000));
         },
         true,
         "Sqlite error. Code: 11. Message: database disk image is malformed\n--tr:Failed to read the tables "
         "of database [%p]"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::sqlite_folder_t folder;
        const std::string path = folder.path();
        // An empty std::function tests false: nothing is made and Initialize meets a path without
        // a file.
        if (c.make) {
            c.make(path);
        }
        // Read after the file is made and right before the start. For the case without a file this
        // is "<missing>", so the comparison below also proves that the refusal created none.
        const std::string before = bytes_of(path);
        std::string refusal = c.refusal;
        // Every refusal above holds "%p" exactly once, and only the first is replaced. A new case
        // without it would end in std::out_of_range, because find would give npos as the position.
        refusal.replace(refusal.find("%p"), 2, path);
        test_support::log_capture_t capture;
        // The whole text is compared, so a line added to or lost from the message fails the case.
        // Had Initialize thrown nothing, what_of would give "<nothing thrown>".
        EXPECT_EQ(what_of([&] { database::Initialize(path, c.made_before); }), refusal);
        EXPECT_EQ(bytes_of(path), before);
    }
}

TEST(DatabaseStart, MakesANewDatabaseOnlyWhereNoneWasMadeAndOpensTheServicesOwn) {
    struct case_t {
        const char* name;
        std::function<void(const std::string& path)> make;
        bool made_before;
        // What Initialize must return: true when it made the database, in a missing or empty file,
        // and false when it found tables of the service there, even if it had to add others.
        bool made;
        std::string shares;  // the rows of Shares afterwards
    };
    const case_t cases[] = {
        {"no file at a first start", nullptr, false, true, "0\n"},
        {"a file of 0 bytes at a first start", [](const std::string& path) { put_bytes(path, ""); }, false,
         true, "0\n"},
        {"the service's database",
         [](const std::string& path) {
             // Without the second argument the start counts as a first one, so it may make the
             // file in the new folder. The start under test then comes with made_before set and
             // must find the share.
             database::Initialize(path);
             database::StoreShare(share_named("pool/kept"), path);
         },
         true, false, "1\n"},
        // An older layout holds some of the tables: it is the service's, and is left as it is.
        {"one table of the service",
         [](const std::string& path) {
             // Shares alone, with a column the service does not know, is enough for the file to
             // count as the service's. The eight other tables are added and the one row stays,
             // hence the count of 1.
             sqlite3_tool(path, "CREATE TABLE Shares (other TEXT); INSERT INTO Shares VALUES ('x');");
         },
         true, false, "1\n"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::sqlite_folder_t folder;
        const std::string path = folder.path();
        if (c.make) {
            c.make(path);
        }
        EXPECT_EQ(database::Initialize(path, c.made_before), c.made);
        // The same nine tables are expected in every case, whatever was there before. SQLite
        // compares names by bytes, so the capital O puts ShareOperations before Shares.
        EXPECT_EQ(service_tables(path),
                  "Datasets,HqsCachedEndpoint,HqsCerts,HqsEndpoints,Session,ShareOperations,"
                  "ShareOperationsSetAside,"
                  "Shares,Snapshots\n");
        EXPECT_EQ(sqlite3_tool(path, "SELECT count(*) FROM Shares;"), c.shares);
    }
}

TEST(DatabaseStart, ACallOnADatabaseFileDeletedMeanwhileFailsAndMakesNoNewFile) {
    test_support::sqlite_folder_t folder;
    const std::string path = folder.path();
    database::Initialize(path);
    database::StoreShare(share_named("pool/kept"), path);
    // The database functions open a connection for each call, so none holds the deleted file and
    // the next call has to look for it by its path.
    ASSERT_EQ(::unlink(path.c_str()), 0);

    // One text serves all the calls below, as the failure to open comes without the line that each
    // function adds to its own errors.
    const std::string missing =
        "Database file [" + path + "] does not exist: only the start of the service makes it";
    // Declared outside the lambdas because SetSnapshotSyncStatus, for one, takes its record by a
    // non-const reference and could not be given a temporary.
    SSessionInfo session(0, "pool/kept", "", "b1", "", util::CDateTime::Now(), util::CDateTime::Now(),
                         ESessionType::Backup, "", 0, 0, true, true, "");
    SSnapshotInfo snapshot("b1", "pool/kept", "pool/kept", util::CDateTime::Now(), util::CDateTime::Now(), 0,
                           0, 0, ESnapshotStatus::NotSync);
    // One read and three writes, over three tables, so that the rule is checked for more than one
    // kind of call.
    const std::function<void()> calls[] = {
        [&] { database::LoadShares(path); },
        [&] { database::StoreShare(share_named("pool/new"), path); },
        [&] { database::StoreSession(session, path); },
        [&] { database::SetSnapshotSyncStatus(snapshot, path); },
    };
    test_support::log_capture_t capture;
    // The file is looked for after each call, not once at the end: a call that made a new file
    // would change what the next one meets.
    for (const auto& call : calls) {
        EXPECT_EQ(what_of(call), missing);
        EXPECT_EQ(bytes_of(path), "<missing>");
    }
    // The next start does not take the missing file for a first one.
    EXPECT_NE(what_of([&] { database::Initialize(path, true); }).find("] is missing, while the service made"),
              std::string::npos);
    // The refused start leaves no file either, so a further start would meet the same state and be
    // refused again.
    EXPECT_EQ(bytes_of(path), "<missing>");
}

}  // namespace
