#include "service/database/detail/table_operation.h"

#include "service/sqlitelib/sqlite_statement.h"

namespace database {
namespace detail {

std::string read_table_schema(data_base_t& db, const std::string& table) {
    std::string schema;
    sqlitelib::CSqliteStatement statement(db.GetConnection(), "SELECT sql FROM sqlite_schema WHERE name=?;");
    statement.Bind(table, 1);
    statement.ReadRows({sqlitelib::column_type_t::kText},
                       [&](const sqlitelib::CSqliteStatement& row) { schema = row.GetText(0); });
    return schema;
}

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
