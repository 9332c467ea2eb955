/*
 * Holds the parts of a table operation that need no template: opening the file, running a plain
 * statement and wrapping a failure. The templates read and write call open before their try block,
 * so the connection outlives the failed body and fail can still query it.
 */
#include "service/database/detail/table_operation.h"

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/fs_functions.h"
#include "service/sqlitelib/sqlite_statement.h"

namespace database {
namespace detail {

data_base_t open(const std::string& path) {
    if (!util::fs_exists(path)) {
        throw exc::runtime_exc_t("Database file [%1] does not exist: only the start of the service makes it",
                                 path);
    }
    return data_base_t(path, false);
}

std::string read_table_schema(data_base_t& db, const std::string& table) {
    std::string schema;
    sqlitelib::CSqliteStatement statement(db.GetConnection(), "SELECT sql FROM sqlite_schema WHERE name=?;");
    statement.Bind(table, 1);
    statement.ReadRows({sqlitelib::column_type_t::kText},
                       [&](const sqlitelib::CSqliteStatement& row) { schema = row.GetText(0); });
    return schema;
}

// In write the transaction object is already gone when this runs, so the schema is read after the
// rollback. The branch without a table leaves `failure` as it is and must not be given a "%1".
void fail(data_base_t& db, const std::string& failure, const char* schema_table, const std::exception& e) {
    if (schema_table) {
        exc::rethrow_with_trace(failure, read_table_schema(db, schema_table), e);
    }
    exc::rethrow_with_trace(failure, e);
}

void execute(data_base_t& db, const std::string& sql) {
    sqlitelib::CSqliteStatement statement(db.GetConnection(), sql);
    statement.Execute();
}

}  // namespace detail
}  // namespace database
