#include "service/database/share_operations_table.h"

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

const std::vector<column_type_t> kOperationColumns(9, column_type_t::kText);

}  // namespace

void create_share_operations_table(const std::string& path) {
    logging::trace_t trace(service::tpx_section(),
                           format_message("Init share operations table in database: %1", path));
    detail::read(path, "Failed to create share operations table.", [&](detail::data_base_t& db) {
        detail::execute(
            db,
            "CREATE TABLE IF NOT EXISTS ShareOperations (dataset TEXT UNIQUE PRIMARY KEY, operation "
            "TEXT NOT NULL, zfs_dataset TEXT NOT NULL, old_mount_point TEXT NOT NULL, "
            "new_mount_point TEXT NOT NULL, host TEXT NOT NULL, made TEXT NOT NULL, arguments TEXT "
            "NOT NULL, started_time DATETIME NOT NULL);");
        return true;
    });
    trace.ok();
}

void store_share_operation(const share_operation_t& operation, const std::string& path) {
    logging::trace_t trace(service::tpx_section(),
                           format_message("Database: store share operation %1 of share %2",
                                          operation.operation, operation.dataset));
    detail::write(path, "Failed to store share operation. Table shema %1", "ShareOperations",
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
                  });
    trace.ok();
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

std::vector<share_operation_t> load_share_operations(const std::string& path) {
    logging::trace_t trace(service::tpx_section(), "Database: load share operations");
    auto found = detail::read(path, "Failed to load share operations.", [&](detail::data_base_t& db) {
        std::vector<share_operation_t> operations;
        CSqliteStatement statement(
            db.GetConnection(),
            "SELECT dataset, operation, zfs_dataset, old_mount_point, new_mount_point, "
            "host, made, arguments, started_time FROM ShareOperations ORDER BY rowid;");
        statement.ReadRows(kOperationColumns, [&](const CSqliteStatement& row) {
            share_operation_t operation;
            operation.dataset = row.GetText(0);
            operation.operation = row.GetText(1);
            operation.zfs_dataset = row.GetText(2);
            operation.old_mount_point = row.GetText(3);
            operation.new_mount_point = row.GetText(4);
            operation.host = row.GetText(5);
            operation.made = row.GetText(6);
            operation.arguments = row.GetText(7);
            operation.started_time = util::CDateTime::Parse(row.GetText(8), kTimeFormat);
            operations.push_back(operation);
        });
        return operations;
    });
    trace.ok();
    return found;
}

}  // namespace database
