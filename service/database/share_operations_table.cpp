/*
 * Records in SQLite which share operations are under way, so that unfinished ones can be found
 * after a restart. store_share_operation keeps one row per dataset, and the delete functions
 * remove it by dataset or by rowid. load_share_operations returns the readable rows and reports
 * the others through `unread`; the rowid reported there is what set_aside_share_operation takes to
 * move such a row to the second table. Columns are matched by position, so the column lists, the
 * bind numbers and the read indexes have to agree.
 */
#include "service/database/share_operations_table.h"

#include <exception>

#include "CommonLib/errors/format_message.h"
#include "CommonLib/logging/trace.h"
#include "service/database/detail/table_operation.h"
#include "service/sqlitelib/sqlite_statement.h"
#include "service/tpx_section.h"

namespace database {
namespace {

using sqlitelib::column_type_t;
using sqlitelib::CSqliteStatement;

const char* const kTimeFormat = "%Y-%m-%d %H:%M:%S";

// The rowid, then the values as texts: a value of another storage class (a row written by hand)
// reads as its text, so that the row is read or set aside, never the whole load refused.
const std::vector<column_type_t> kOperationColumns = {
    column_type_t::kInteger, column_type_t::kText, column_type_t::kText, column_type_t::kText,
    column_type_t::kText,    column_type_t::kText, column_type_t::kText, column_type_t::kText,
    column_type_t::kText,    column_type_t::kText};

// Used for both the target and the source list of the copy in set_aside_share_operation, which
// keeps the two in step. The INSERT in store_share_operation and the list in load_share_operations
// spell the columns out themselves, so a new column has to be added there too.
const char* const kColumns =
    "dataset, operation, zfs_dataset, old_mount_point, new_mount_point, host, made, arguments, started_time";

}  // namespace

void create_share_operations_table(const std::string& path) {
    logging::trace_t trace(service::tpx_section(),
                           format_message("Init share operations table in database: %1", path));
    detail::read(path, "Failed to create share operations table.", [&](detail::data_base_t& db) {
        // The key is a text, so SQLite keeps a separate rowid for each row. Without AUTOINCREMENT
        // a rowid can be given out again after its row is deleted: use one soon after loading or
        // storing, not across later deletes.
        detail::execute(
            db,
            "CREATE TABLE IF NOT EXISTS ShareOperations (dataset TEXT UNIQUE PRIMARY KEY, operation "
            "TEXT NOT NULL, zfs_dataset TEXT NOT NULL, old_mount_point TEXT NOT NULL, "
            "new_mount_point TEXT NOT NULL, host TEXT NOT NULL, made TEXT NOT NULL, arguments TEXT "
            "NOT NULL, started_time DATETIME NOT NULL);");
        // Rows the start could not read, as they were stored: no constraint, any value.
        detail::execute(
            db,
            "CREATE TABLE IF NOT EXISTS ShareOperationsSetAside (dataset, operation, zfs_dataset, "
            "old_mount_point, new_mount_point, host, made, arguments, started_time, reason TEXT, "
            "set_aside_time DATETIME);");
        return true;
    });
    trace.ok();
}

int64_t store_share_operation(const share_operation_t& operation, const std::string& path) {
    logging::trace_t trace(service::tpx_section(),
                           format_message("Database: store share operation %1 of share %2",
                                          operation.operation, operation.dataset));
    const int64_t row = detail::write(
        path, "Failed to store share operation. Table shema %1", "ShareOperations",
        [&](detail::data_base_t& db) {
            CSqliteStatement statement(
                db.GetConnection(),
                "INSERT OR REPLACE INTO ShareOperations (dataset, operation, zfs_dataset, "
                "old_mount_point, new_mount_point, host, made, arguments, started_time) VALUES (?, "
                "?, ?, ?, ?, ?, ?, ?, ?);");
            statement.Bind(operation.dataset, 1);
            statement.Bind(operation.operation, 2);
            statement.Bind(operation.zfs_dataset, 3);
            statement.Bind(operation.old_mount_point, 4);
            statement.Bind(operation.new_mount_point, 5);
            statement.Bind(operation.host, 6);
            statement.Bind(operation.made, 7);
            statement.Bind(operation.arguments, 8);
            statement.Bind(operation.started_time.ToString(kTimeFormat), 9);
            statement.Execute();
            int64_t stored = 0;
            // REPLACE deletes the share's old row and inserts a new one, so the rowid may have
            // changed and is looked up by the unique dataset. This happens in the same transaction
            // as the insert, so no other connection can replace the row in between.
            CSqliteStatement rowid(db.GetConnection(), "SELECT rowid FROM ShareOperations WHERE dataset=?;");
            rowid.Bind(operation.dataset, 1);
            rowid.ReadRows({column_type_t::kInteger},
                           [&](const CSqliteStatement& found) { stored = found.GetInt64(0); });
            return stored;
        });
    // Reached only when the write has returned normally; an exception leaves the function without
    // it.
    trace.ok();
    return row;
}

void delete_share_operation(const std::string& dataset, const std::string& path) {
    logging::trace_t trace(service::tpx_section(),
                           format_message("Database: delete share operation of share %1", dataset));
    detail::write(path, "Failed to delete share operation.", nullptr, [&](detail::data_base_t& db) {
        CSqliteStatement statement(db.GetConnection(), "DELETE FROM ShareOperations WHERE dataset=?;");
        statement.Bind(dataset, 1);
        statement.Execute();
    });
    trace.ok();
}

// Reaches rows that the dataset name cannot. Loading casts each value to text, but a dataset
// stored as a blob does not equal that text in `dataset=?`, so deleting by name would miss it.
void delete_share_operation_row(int64_t row, const std::string& path) {
    logging::trace_t trace(service::tpx_section(),
                           format_message("Database: delete share operation row %1", std::to_string(row)));
    detail::write(path, "Failed to delete share operation.", nullptr, [&](detail::data_base_t& db) {
        CSqliteStatement statement(db.GetConnection(), "DELETE FROM ShareOperations WHERE rowid=?;");
        statement.Bind(row, 1);
        statement.Execute();
    });
    trace.ok();
}

std::vector<share_operation_t> load_share_operations(const std::string& path,
                                                     std::vector<unread_share_operation_t>* unread) {
    logging::trace_t trace(service::tpx_section(), "Database: load share operations");
    auto found = detail::read(path, "Failed to load share operations.", [&](detail::data_base_t& db) {
        std::vector<share_operation_t> operations;
        // Every value as its text: a NULL (no constraint lets one in, but a file edited by hand)
        // reads as an empty text.
        std::string columns;
        // The order here fixes the indexes read below: dataset is 1, started_time is 9, and the
        // rowid, selected first and without a cast, is 0.
        for (const char* column : {"dataset", "operation", "zfs_dataset", "old_mount_point",
                                   "new_mount_point", "host", "made", "arguments", "started_time"}) {
            // The first turn adds ", IFNULL(CAST(dataset AS TEXT), '')". The leading comma is
            // right even then, because the text is appended to "SELECT rowid".
            columns += std::string(", IFNULL(CAST(") + column + " AS TEXT), '')";
        }
        CSqliteStatement statement(db.GetConnection(),
                                   "SELECT rowid" + columns + " FROM ShareOperations ORDER BY rowid;");
        statement.ReadRows(kOperationColumns, [&](const CSqliteStatement& row) {
            share_operation_t operation;
            operation.row = row.GetInt64(0);
            operation.dataset = row.GetText(1);
            operation.operation = row.GetText(2);
            operation.zfs_dataset = row.GetText(3);
            operation.old_mount_point = row.GetText(4);
            operation.new_mount_point = row.GetText(5);
            operation.host = row.GetText(6);
            operation.made = row.GetText(7);
            operation.arguments = row.GetText(8);
            // Parsing the time is the one conversion that can reject a row's content, as the other
            // values are taken as text. Catching inside the callback keeps the failure to this
            // row; outside, it would end the whole load.
            try {
                operation.started_time = util::CDateTime::Parse(row.GetText(9), kTimeFormat);
            } catch (const std::exception& e) {
                // Entries are appended and the caller's vector is not cleared first. With a null
                // `unread` the row is left out of the result without a report.
                if (unread != nullptr) {
                    unread->push_back({operation.row, operation.dataset, operation.operation, e.what()});
                }
                // Leaves the callback for this row, before the push_back, and not
                // load_share_operations.
                return;
            }
            operations.push_back(operation);
        });
        return operations;
    });
    trace.ok();
    return found;
}

void set_aside_share_operation(int64_t row, const std::string& reason, const std::string& path) {
    logging::trace_t trace(service::tpx_section(),
                           format_message("Database: set aside share operation row %1", std::to_string(row)));
    detail::write(
        path, "Failed to set aside share operation. Table shema %1", "ShareOperationsSetAside",
        [&](detail::data_base_t& db) {
            // Copy and delete run in one transaction, so the row ends up in exactly one of the two
            // tables. The SELECT supplies the nine stored values, and its two placeholders fill
            // reason and set_aside_time. The target's first nine columns have no declared type, so
            // SQLite stores the values there without converting them.
            CSqliteStatement copy(db.GetConnection(), std::string("INSERT INTO ShareOperationsSetAside (") +
                                                          kColumns + ", reason, set_aside_time) SELECT " +
                                                          kColumns +
                                                          ", ?, ? FROM ShareOperations WHERE rowid=?;");
            copy.Bind(reason, 1);
            copy.Bind(util::CDateTime::Now().ToString(kTimeFormat), 2);
            // Placeholders are numbered as they appear in the text: the two in the select list are
            // 1 and 2, the one in the WHERE clause is 3.
            copy.Bind(row, 3);
            copy.Execute();
            // Must follow the copy, which selects from the row deleted here.
            CSqliteStatement remove(db.GetConnection(), "DELETE FROM ShareOperations WHERE rowid=?;");
            remove.Bind(row, 1);
            remove.Execute();
        });
    trace.ok();
}

}  // namespace database
