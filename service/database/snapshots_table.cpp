/*
 * Records the snapshots of shares in an SQLite table, numbers them and reads them back by name,
 * sequence, status or dataset. The queries pass their SQL and a small binder function to
 * load_list, load_one or count, which open the database, bind and collect the rows. Most changes
 * run through detail::write, while SetSnapshotSyncStatus handles its connection and transaction
 * itself. A record normally gets its number in StoreSnapshot, then has its status updated, and is
 * later deleted; StoreSnapshotAgain puts a record back under the number it already has.
 */
#include "service/database/snapshots_table.h"

#include <functional>

#include "CommonLib/logging/trace.h"
#include "service/database/detail/table_operation.h"
#include "service/sqlitelib/sqlite_statement.h"
#include "service/tpx_section.h"

namespace database {
namespace {

using sqlitelib::column_type_t;
using sqlitelib::CSqliteStatement;

// Used for both writing and parsing, so the two directions must stay in step. The fields run from
// year to second with fixed widths, so sorting the stored text also sorts by time: "2024-01-09
// 23:00:00" comes before "2024-01-10 01:00:00". Times within the same second compare as equal.
const char* const kTimeFormat = "%Y-%m-%d %H:%M:%S";

// AUTOINCREMENT keeps SQLite from giving the number of a deleted row to a new one, so a reader
// that remembers the last number it saw can ask for what came later. No key makes snapshot and
// dataset unique together, so a pair can occur in more than one row.
const char* const kCreateTable =
    "CREATE TABLE IF NOT EXISTS Snapshots (seqnumber INTEGER PRIMARY KEY AUTOINCREMENT, snapshot TEXT NOT "
    "NULL, "
    "dataset TEXT NOT NULL, zfs_dataset TEXT NOT NULL, created_time DATETIME NOT NULL, \n"
    "                                                  modified_time DATETIME, used_size INTEGER DEFAULT 0, "
    "refer_size INTEGER DEFAULT 0, status INTEGER DEFAULT 0);";

// The positions matter to kSnapshotColumns and snapshot_from_row, so the three change together.
// seqnumber is first in the table but last here, at position 8. Being a std::string, it lets
// callers append their clauses with a plain +.
const std::string kSelect =
    "SELECT snapshot, dataset, zfs_dataset, created_time, modified_time, used_size, refer_size, status, "
    "seqnumber "
    "FROM Snapshots";

// One type per column of kSelect. The times count as text, since they are stored formatted and
// parsed afterwards.
const std::vector<column_type_t> kSnapshotColumns = {
    column_type_t::kText,    column_type_t::kText,    column_type_t::kText,
    column_type_t::kText,    column_type_t::kText,    column_type_t::kInteger,
    column_type_t::kInteger, column_type_t::kInteger, column_type_t::kInteger,
};

// The times are parsed after all nine columns are read.
SSnapshotInfo snapshot_from_row(const CSqliteStatement& row) {
    std::string snapshot = row.GetText(0);
    std::string dataset = row.GetText(1);
    std::string zfs_dataset = row.GetText(2);
    const std::string created = row.GetText(3);
    const std::string modified = row.GetText(4);
    // SQLite integers are signed 64-bit values, so the unsigned sizes and the sequence number are
    // cast back after reading.
    const auto used = static_cast<uint64_t>(row.GetInt64(5));
    const auto refer = static_cast<uint64_t>(row.GetInt64(6));
    // The number is cast without a range check, so a row with status 7 still loads, and
    // snapshot_status_text then gives "Unknown" for it.
    const auto status = static_cast<ESnapshotStatus>(static_cast<int32_t>(row.GetInt64(7)));
    const auto sequence = static_cast<uint64_t>(row.GetInt64(8));
    const util::CDateTime modified_time = util::CDateTime::Parse(modified, kTimeFormat);
    const util::CDateTime created_time = util::CDateTime::Parse(created, kTimeFormat);
    return SSnapshotInfo(std::move(snapshot), std::move(dataset), std::move(zfs_dataset), created_time,
                         modified_time, used, refer, sequence, status);
}

using binder_t = std::function<void(CSqliteStatement&)>;

// Binding has to come after the statement is prepared and before its rows are read, which is why
// callers hand in a function and not values. The binder runs before this call returns, so it may
// capture the caller's arguments by reference.
std::vector<SSnapshotInfo> load_list(const std::string& path, const char* failure, const std::string& sql,
                                     const binder_t& bind) {
    return detail::read(path, failure, [&](detail::data_base_t& db) {
        std::vector<SSnapshotInfo> found;
        CSqliteStatement statement(db.GetConnection(), sql);
        bind(statement);
        statement.ReadRows(kSnapshotColumns,
                           [&](const CSqliteStatement& row) { found.push_back(snapshot_from_row(row)); });
        return found;
    });
}

// Each row replaces the one before, so if several match, the last one read is returned. No match
// leaves the optional empty.
boost::optional<SSnapshotInfo> load_one(const std::string& path, const std::string& sql,
                                        const binder_t& bind) {
    return detail::read(path, "Failed to load snapshot info.", [&](detail::data_base_t& db) {
        boost::optional<SSnapshotInfo> found;
        CSqliteStatement statement(db.GetConnection(), sql);
        bind(statement);
        statement.ReadRows(kSnapshotColumns,
                           [&](const CSqliteStatement& row) { found = snapshot_from_row(row); });
        return found;
    });
}

// For count(*) queries, which give exactly one row; the 0 below is also the result should no row
// arrive.
int64_t count(const std::string& path, const char* failure, const char* sql, const binder_t& bind) {
    return detail::read(path, failure, [&](detail::data_base_t& db) {
        int64_t value = 0;
        CSqliteStatement statement(db.GetConnection(), sql);
        bind(statement);
        statement.ReadRows({column_type_t::kInteger},
                           [&](const CSqliteStatement& row) { value = row.GetInt64(0); });
        return value;
    });
}

// The paged queries: " DESC" and " LIMIT ?" as asked; a limit of 0 or below means all rows.
std::string paged(const std::string& base, bool orderDesc, int limit) {
    // The base must end in its ORDER BY column and have no semicolon, because the additions go
    // straight after it. A base ending in "ORDER BY seqnumber" with orderDesc set and a limit of
    // 10 ends in "ORDER BY seqnumber DESC LIMIT ?;".
    std::string sql = base;
    if (orderDesc) {
        sql += " DESC";
    }
    // The limit stays a parameter, so the caller's binder must test the same condition and bind it
    // last.
    if (limit > 0) {
        sql += " LIMIT ?";
    }
    return sql + ";";
}

}  // namespace

void CreateSnapshotsTable(const std::string& path) {
    logging::trace_t trace(service::tpx_section(),
                           format_message("Init snapshots table in database: %1", path));
    detail::read(path, "Failed to create snapshot table.", [&](detail::data_base_t& db) {
        detail::execute(db, kCreateTable);
        return true;
    });
    trace.ok();
}

// Ignores the sequenceNumber the record comes with and replaces it with the one the table assigns.
// Storing the same record twice therefore makes two rows with different numbers.
void StoreSnapshot(SSnapshotInfo& snapshot, const std::string& path) {
    const int64_t number = detail::write(
        path, "Failed to store snapshots info. Table shema %1", "Snapshots", [&](detail::data_base_t& db) {
            int64_t returned = 0;
            CSqliteStatement statement(
                db.GetConnection(),
                "INSERT INTO Snapshots (snapshot, dataset, zfs_dataset, created_time, "
                "modified_time, used_size, refer_size, status) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
                "returning seqnumber;");
            statement.Bind(snapshot.snapshot, 1);
            statement.Bind(snapshot.dataset, 2);
            statement.Bind(snapshot.zfsDataset, 3);
            statement.Bind(snapshot.createdTime.ToString(kTimeFormat), 4);
            statement.Bind(snapshot.modifiedTime.ToString(kTimeFormat), 5);
            statement.Bind(snapshot.usedSize, 6);
            statement.Bind(snapshot.referSize, 7);
            statement.Bind(static_cast<int32_t>(snapshot.status), 8);
            // The RETURNING clause makes the INSERT produce a row, so it is run with ReadRows and
            // not with Execute; this is how the new number is obtained.
            statement.ReadRows({column_type_t::kInteger},
                               [&](const CSqliteStatement& row) { returned = row.GetInt64(0); });
            return returned;
        });
    service::tpx_section().message("New sequence number = %1", number);
    // Set only after the write has returned, so a store that throws leaves the caller's number as
    // it was.
    snapshot.sequenceNumber = static_cast<uint64_t>(number);
}

// Inserts under the record's own number, so that number must be set already: a 0 is stored as 0
// and not replaced by a fresh one, and a number still present in the table fails on the primary
// key. With seqnumber first in the column list, the other values sit one place later than in
// StoreSnapshot.
void StoreSnapshotAgain(const SSnapshotInfo& snapshot, const std::string& path) {
    detail::write(
        path, "Failed to store snapshots info. Table shema %1", "Snapshots", [&](detail::data_base_t& db) {
            CSqliteStatement statement(
                db.GetConnection(),
                "INSERT INTO Snapshots (seqnumber, snapshot, dataset, zfs_dataset, created_time, "
                "modified_time, used_size, refer_size, status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?);");
            statement.Bind(snapshot.sequenceNumber, 1);
            statement.Bind(snapshot.snapshot, 2);
            statement.Bind(snapshot.dataset, 3);
            statement.Bind(snapshot.zfsDataset, 4);
            statement.Bind(snapshot.createdTime.ToString(kTimeFormat), 5);
            statement.Bind(snapshot.modifiedTime.ToString(kTimeFormat), 6);
            statement.Bind(snapshot.usedSize, 7);
            statement.Bind(snapshot.referSize, 8);
            statement.Bind(static_cast<int32_t>(snapshot.status), 9);
            statement.Execute();
        });
}

// Writes the status and both sizes held in the record and stamps it with the current time. The row
// is found by name and dataset, not by sequence number; if none matches, nothing in the table
// changes.
void SetSnapshotSyncStatus(SSnapshotInfo& snapshot, const std::string& path) {
    logging::trace_t trace(service::tpx_section(), "Database: set snapShot sync status");
    // Opened outside the try block so that db is still alive in the handler, which needs it. A
    // failure to open passes to the caller without the message below.
    detail::data_base_t db = detail::open(path);
    // The caller's record receives the new time before the update runs, and keeps it if the update
    // then fails.
    snapshot.modifiedTime = util::CDateTime::Now();
    try {
        auto transaction = db.BeginTransaction();
        {
            // The extra scope destroys the statement before the commit, so it is no longer in use
            // when the transaction ends.
            CSqliteStatement statement(
                db.GetConnection(),
                "UPDATE Snapshots set status=?, modified_time=?, used_size=?, refer_size=? "
                "WHERE snapshot=? AND dataset=?;");
            statement.Bind(static_cast<int32_t>(snapshot.status), 1);
            statement.Bind(snapshot.modifiedTime.ToString(kTimeFormat), 2);
            statement.Bind(snapshot.usedSize, 3);
            statement.Bind(snapshot.referSize, 4);
            statement.Bind(snapshot.snapshot, 5);
            statement.Bind(snapshot.dataset, 6);
            statement.Execute();
        }
        transaction.Commit();
    } catch (const std::exception& e) {
        // By now the transaction object has been destroyed by stack unwinding, while db is still
        // open for building the error.
        detail::fail(db, "Failed to set snapShot sync status", nullptr, e);
    }
    trace.ok();
}

void DeleteSnapshot(const SSnapshotInfo& snapshot, const std::string& path) {
    detail::write(path, "Failed to delete snapshot info.", nullptr, [&](detail::data_base_t& db) {
        // After a restore a share's new snapshots live in its clone, where a name can repeat one
        // of the old dataset's: a record that says where it lives deletes only that row.
        if (snapshot.zfsDataset.empty()) {
            // Without a zfsDataset the rows cannot be told apart, so every row with this name and
            // dataset goes.
            CSqliteStatement statement(db.GetConnection(),
                                       "DELETE FROM Snapshots WHERE snapshot=? AND dataset=?;");
            statement.Bind(snapshot.snapshot, 1);
            statement.Bind(snapshot.dataset, 2);
            statement.Execute();
        } else {
            // If "s1" of dataset "data" is recorded in both "tank/a" and "tank/b", a record naming
            // "tank/b" leaves the "tank/a" row in place.
            CSqliteStatement statement(
                db.GetConnection(),
                "DELETE FROM Snapshots WHERE snapshot=? AND dataset=? AND zfs_dataset=?;");
            statement.Bind(snapshot.snapshot, 1);
            statement.Bind(snapshot.dataset, 2);
            statement.Bind(snapshot.zfsDataset, 3);
            statement.Execute();
        }
    });
}

void DeleteSnapshots(const std::string& dataset, const std::string& path) {
    detail::write(path, "Failed to delete snapshots by dataset info.", nullptr, [&](detail::data_base_t& db) {
        // Goes by the share's dataset, so it also takes rows whose zfs_dataset differs from one
        // another, such as those made before and after a restore.
        CSqliteStatement statement(db.GetConnection(), "DELETE FROM Snapshots WHERE dataset=?;");
        statement.Bind(dataset, 1);
        statement.Execute();
    });
}

void DeleteSnapshotsByZfsDataset(const std::string& zfsDataset, const std::string& path) {
    detail::write(
        path, "Failed to delete snapshots by zfs dataset info.", nullptr, [&](detail::data_base_t& db) {
            // The narrower counterpart of DeleteSnapshots: rows of the same share that live in
            // another ZFS dataset stay.
            CSqliteStatement statement(db.GetConnection(), "DELETE FROM Snapshots WHERE zfs_dataset=?;");
            statement.Bind(zfsDataset, 1);
            statement.Execute();
        });
}

int32_t GetSnapshotCount(const std::string& dataset, const std::string& path) {
    return static_cast<int32_t>(count(path, "Failed to check snapshot count.",
                                      "SELECT count(*) FROM Snapshots WHERE dataset=?;",
                                      [&](CSqliteStatement& statement) { statement.Bind(dataset, 1); }));
}

bool IsSnapshotExist(const std::string& snapshot, const std::string& dataset, const std::string& path) {
    // Looks at name and dataset alone, so a match in any zfs_dataset counts, and several matches
    // still give true.
    return count(path, "Failed to check snapshot existance.",
                 "SELECT count(*) FROM Snapshots WHERE snapshot=? AND dataset=?;",
                 [&](CSqliteStatement& statement) {
                     statement.Bind(snapshot, 1);
                     statement.Bind(dataset, 2);
                 }) > 0;
}

// The comparison is strict, so the given number itself is left out. With rows 3, 5 and 8, a
// sequenceNumber of 3 and a limit of 1, ascending order gives row 5 and descending order gives row
// 8. Note that path comes before dataset here and after it in LoadSnapshots; both are strings, so
// a swap compiles.
std::vector<SSnapshotInfo> LoadSnapshotsFromSequence(const std::string& path, const std::string& dataset,
                                                     uint64_t sequenceNumber, bool orderDesc, int limit) {
    return load_list(path, "Failed to load snapshot list by session.",
                     paged(kSelect + " WHERE dataset=? AND seqnumber>? ORDER BY seqnumber", orderDesc, limit),
                     [&](CSqliteStatement& statement) {
                         statement.Bind(dataset, 1);
                         statement.Bind(sequenceNumber, 2);
                         // The same test as in paged: the third parameter exists only for a
                         // positive limit, and SQLite rejects a bind to an index the statement
                         // lacks.
                         if (limit > 0) {
                             statement.Bind(static_cast<int32_t>(limit), 3);
                         }
                     });
}

// Takes the status as a plain number and compares it with the stored enum value, so 1 selects
// Sent. The order follows modified_time, which SetSnapshotSyncStatus renews, so ascending order
// gives the longest unchanged records first.
std::vector<SSnapshotInfo> LoadSnapshotsByStatus(const std::string& path, const std::string& dataset,
                                                 int status, bool orderDesc, int limit) {
    return load_list(
        path, "Failed to load snapshot list.",
        paged(kSelect + " WHERE dataset=? AND status=? ORDER BY modified_time", orderDesc, limit),
        [&](CSqliteStatement& statement) {
            statement.Bind(dataset, 1);
            statement.Bind(static_cast<int32_t>(status), 2);
            if (limit > 0) {
                statement.Bind(static_cast<int32_t>(limit), 3);
            }
        });
}

std::vector<SSnapshotInfo> LoadAllSnapshots(const std::string& path) {
    // The query has no parameters, so the binder does nothing, but load_list calls it all the same
    // and it must not be an empty function.
    return load_list(path, "Failed to load snapshot list.", kSelect + " ORDER BY created_time;",
                     [](CSqliteStatement&) {});
}

std::vector<SSnapshotInfo> LoadSnapshots(const std::string& dataset, const std::string& path) {
    // This query does not pass through paged, so it carries its own semicolon. Rows come oldest
    // first by creation time.
    return load_list(path, "Failed to load snapshot list.",
                     kSelect + " WHERE dataset=? ORDER BY created_time;",
                     [&](CSqliteStatement& statement) { statement.Bind(dataset, 1); });
}

boost::optional<SSnapshotInfo> LoadSnapshot(const std::string& snapshot, const std::string& dataset,
                                            const std::string& path) {
    return load_one(path, kSelect + " WHERE snapshot=? AND dataset=?;", [&](CSqliteStatement& statement) {
        statement.Bind(snapshot, 1);
        statement.Bind(dataset, 2);
    });
}

// Searches by where the snapshot lives and not by the share it belongs to, which tells apart equal
// names in an old dataset and its clone.
boost::optional<SSnapshotInfo> LoadSnapshotByZfsDataset(const std::string& snapshot,
                                                        const std::string& zfsDataset,
                                                        const std::string& path) {
    return load_one(path, kSelect + " WHERE snapshot=? AND zfs_dataset=?;", [&](CSqliteStatement& statement) {
        statement.Bind(snapshot, 1);
        statement.Bind(zfsDataset, 2);
    });
}

}  // namespace database
