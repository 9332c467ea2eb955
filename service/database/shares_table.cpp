/*
 * Keeps share records in an SQLite table and turns its rows back into SShareInfo objects. Changes
 * to rows go through detail::write and lookups through detail::read; both take a lambda that
 * prepares a statement on the connection it is given, binds the values and runs it. Lookups of one
 * share meet in load_one and existence checks in count_above_zero, so the public functions add
 * just the column, the value and the trace text. The database file is the only state shared
 * between calls, and the table must exist in it, which CreateSharesTable sees to, before the other
 * functions can work.
 */
#include "service/database/shares_table.h"

#include "CommonLib/logging/trace.h"
#include "service/database/detail/table_operation.h"
#include "service/sqlitelib/sqlite_statement.h"
#include "service/tpx_section.h"

namespace database {
namespace {

using sqlitelib::column_type_t;
using sqlitelib::CSqliteStatement;

// SQLite has no boolean storage type: the BOOLEAN columns hold integers, and the default TRUE is
// stored as 1. StoreShare supplies all nine columns, so the defaults apply just to rows inserted
// in another way.
const char* const kCreateTable =
    "CREATE TABLE IF NOT EXISTS Shares (shareId TEXT UNIQUE PRIMARY KEY, dataset TEXT UNIQUE, zfs_dataset "
    "TEXT NOT "
    "NULL, mount_point TEXT NOT NULL, \n"
    "                                                     host TEXT, compression TEXT, deduplication BOOLEAN "
    "DEFAULT TRUE, policy_text TEXT, enable BOOLEAN DEFAULT TRUE);";

// The column order is a contract with kShareColumns and share_from_row, which go by position:
// shareId is 0, enable is 8. A column added or moved here has to change in both of them too. The
// text ends without a semicolon so that a WHERE clause can follow.
const char* const kSelect =
    "SELECT shareId, dataset, zfs_dataset, mount_point, host, compression, deduplication, policy_text, "
    "enable "
    "FROM Shares";

// One type per column of kSelect, in its order. The two flags, at positions 6 and 8, are read as
// integers.
const std::vector<column_type_t> kShareColumns = {
    column_type_t::kText,    column_type_t::kText, column_type_t::kText,
    column_type_t::kText,    column_type_t::kText, column_type_t::kText,
    column_type_t::kInteger, column_type_t::kText, column_type_t::kInteger,
};

// Columns are counted from 0 here, while Bind counts parameters from 1. The GUID is rebuilt from
// the text that StoreShare wrote with ToString.
SShareInfo share_from_row(const CSqliteStatement& row) {
    return SShareInfo(guid::guid_t(row.GetText(0)), row.GetText(1), row.GetText(2), row.GetText(3),
                      row.GetText(4), row.GetText(5), row.GetBool(6), row.GetText(7), row.GetBool(8));
}

// The last row wins; the UNIQUE keys allow one at most.
boost::optional<SShareInfo> load_one(const std::string& trace_text, const std::string& where,
                                     const std::string& value, const std::string& path) {
    logging::trace_t trace(service::tpx_section(), trace_text);
    auto share = detail::read(path, "Failed to load share info.", [&](detail::data_base_t& db) {
        // Stays empty if the row callback never runs, so a missing share is a normal result and
        // not an error.
        boost::optional<SShareInfo> found;
        // The where argument becomes part of the SQL, so it must be a column name fixed in the
        // code; the value is bound instead. With "dataset" the text ends in "FROM Shares WHERE
        // dataset=?;".
        CSqliteStatement statement(db.GetConnection(), std::string(kSelect) + " WHERE " + where + "=?;");
        statement.Bind(value, 1);
        statement.ReadRows(kShareColumns, [&](const CSqliteStatement& row) { found = share_from_row(row); });
        return found;
    });
    // Reached only if the read did not throw, so a failed load leaves the trace without its ok.
    trace.ok();
    return share;
}

// Expects a query with one parameter and a single integer column. A count(*) without GROUP BY
// yields one row even when nothing matches, so absence arrives as the value 0 and not as a missing
// row.
bool count_above_zero(const std::string& trace_text, const char* sql, const std::string& value,
                      const std::string& path) {
    logging::trace_t trace(service::tpx_section(), trace_text);
    const bool exists = detail::read(path, "Failed to check share existance.", [&](detail::data_base_t& db) {
        int64_t count = 0;
        CSqliteStatement statement(db.GetConnection(), sql);
        statement.Bind(value, 1);
        statement.ReadRows({column_type_t::kInteger},
                           [&](const CSqliteStatement& row) { count = row.GetInt64(0); });
        return count > 0;
    });
    trace.ok();
    return exists;
}

}  // namespace

void CreateSharesTable(const std::string& path) {
    logging::trace_t trace(service::tpx_section(), format_message("Init shares table in database: %1", path));
    detail::read(path, "Failed to create share table.", [&](detail::data_base_t& db) {
        detail::execute(db, kCreateTable);
        // The result is not used; the call matters for its effect on the database.
        return true;
    });
    trace.ok();
}

void StoreShare(const SShareInfo& share, const std::string& path) {
    logging::trace_t trace(service::tpx_section(), "Database: store share");
    // The %1 in the failure text is filled for the table named in the next argument. Messages
    // without a placeholder pass nullptr there, as in UpdateShare.
    detail::write(path, "Failed to store share info. Table shema %1", "Shares", [&](detail::data_base_t& db) {
        CSqliteStatement statement(
            db.GetConnection(),
            "INSERT INTO Shares (shareId, dataset, zfs_dataset, mount_point, host, "
            "compression, deduplication, policy_text, enable) VALUES (?, ?, ?, ?, ?, ?, ?, "
            "?, ?);");
        // The numbers follow the column list of the INSERT. The GUID goes in as its ToString text,
        // and the later lookups by id compare against that same form, so both sides must keep
        // using it.
        statement.Bind(share.shareId.ToString(), 1);
        statement.Bind(share.dataset, 2);
        statement.Bind(share.zfsDataset, 3);
        statement.Bind(share.mountPoint, 4);
        statement.Bind(share.host, 5);
        statement.Bind(share.compression, 6);
        statement.Bind(share.isDeduplication, 7);
        statement.Bind(share.policyText, 8);
        statement.Bind(share.isEnabled, 9);
        statement.Execute();
    });
    trace.ok();
}

void UpdateShare(const SShareInfo& share, const std::string& path) {
    logging::trace_t trace(service::tpx_section(), "Database: update share");
    detail::write(path, "Failed to update share info.", nullptr, [&](detail::data_base_t& db) {
        CSqliteStatement statement(db.GetConnection(),
                                   "UPDATE Shares SET zfs_dataset=?, compression=?, deduplication=?, "
                                   "policy_text=?, enable=? WHERE shareId=?;");
        // The numbers follow the question marks in the text, so shareId, first in StoreShare,
        // comes last here: five SET values, then the key as 6.
        statement.Bind(share.zfsDataset, 1);
        statement.Bind(share.compression, 2);
        statement.Bind(share.isDeduplication, 3);
        statement.Bind(share.policyText, 4);
        statement.Bind(share.isEnabled, 5);
        statement.Bind(share.shareId.ToString(), 6);
        statement.Execute();
    });
    trace.ok();
}

void UpdateShareMountPoint(const guid::guid_t& shareId, const std::string& mountPoint,
                           const std::string& path) {
    logging::trace_t trace(service::tpx_section(), "Database: update share mount point");
    detail::write(path, "Failed to update share mount point.", nullptr, [&](detail::data_base_t& db) {
        // Works from the id alone, so the other columns keep what the table holds even if the
        // caller's copy of the record is out of date.
        CSqliteStatement statement(db.GetConnection(), "UPDATE Shares SET mount_point=? WHERE shareId=?;");
        statement.Bind(mountPoint, 1);
        statement.Bind(shareId.ToString(), 2);
        statement.Execute();
    });
    trace.ok();
}

void UpdateShareHost(const guid::guid_t& shareId, const std::string& host, const std::string& path) {
    logging::trace_t trace(service::tpx_section(), "Database: update share host");
    detail::write(path, "Failed to update share host.", nullptr, [&](detail::data_base_t& db) {
        CSqliteStatement statement(db.GetConnection(), "UPDATE Shares SET host=? WHERE shareId=?;");
        statement.Bind(host, 1);
        statement.Bind(shareId.ToString(), 2);
        statement.Execute();
    });
    trace.ok();
}

void DeleteShare(const guid::guid_t& shareId, const std::string& path) {
    logging::trace_t trace(service::tpx_section(), "Database: delete share");
    detail::write(path, "Failed to delete share info. Table shema %1", "Shares",
                  [&](detail::data_base_t& db) {
                      // Removes the share's own row and nothing else. No foreign key ties
                      // Snapshots to this table, so the snapshot rows of the dataset stay until
                      // DeleteSnapshots or a similar call removes them.
                      CSqliteStatement statement(db.GetConnection(), "DELETE FROM Shares WHERE shareId=?;");
                      statement.Bind(shareId.ToString(), 1);
                      statement.Execute();
                  });
    trace.ok();
}

boost::optional<SShareInfo> LoadShare(const std::string& dataset, const std::string& path) {
    return load_one(format_message("Database: load share: dataset %1", dataset), "dataset", dataset, path);
}

boost::optional<SShareInfo> LoadShareById(const guid::guid_t& shareId, const std::string& path) {
    // Converted once so that the trace and the bound value carry the same text.
    const std::string id = shareId.ToString();
    return load_one(format_message("Database: load share: shareId %1", id), "shareId", id, path);
}

std::vector<SShareInfo> LoadShares(const std::string& path) {
    logging::trace_t trace(service::tpx_section(), "Database: load shares");
    auto shares = detail::read(path, "Failed to load share list.", [&](detail::data_base_t& db) {
        std::vector<SShareInfo> found;
        // There is no parameter to bind, and an empty table gives an empty vector.
        CSqliteStatement statement(db.GetConnection(), std::string(kSelect) + ";");
        statement.ReadRows(kShareColumns,
                           [&](const CSqliteStatement& row) { found.push_back(share_from_row(row)); });
        return found;
    });
    trace.ok();
    return shares;
}

bool IsShareExist(const std::string& dataset, const std::string& path) {
    // The answer holds for the moment of the query. If another thread stores the same dataset
    // before the caller does, the UNIQUE key still refuses the second row.
    return count_above_zero(format_message("Database: check if share exists: dataset %1", dataset),
                            "SELECT count(*) FROM Shares WHERE dataset=?;", dataset, path);
}

bool IsShareIdExist(const guid::guid_t& shareId, const std::string& path) {
    const std::string id = shareId.ToString();
    return count_above_zero(format_message("Database: check if share exists: shareId %1", id),
                            "SELECT count(*) FROM Shares WHERE shareId=?;", id, path);
}

}  // namespace database
