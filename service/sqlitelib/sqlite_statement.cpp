/*
 * Wraps one prepared SQLite statement from compiling to finalizing. Values are bound first, then
 * Execute runs the statement for its effect or ReadRows passes its rows to a handler, which
 * fetches the values with the Get methods. Both reset the statement when it is done, which keeps
 * the bound values, so it can run again as it is or with new ones. SQLite failures are thrown as
 * CSqliteException, mismatched columns as a plain runtime_exc_t.
 */
#include "service/sqlitelib/sqlite_statement.h"

#include <climits>

#include <sqlite3.h>

#include "CommonLib/errors/runtime_exc.h"
#include "service/sqlitelib/sqlite_exception.h"

namespace sqlitelib {
namespace {

statement_ptr_t prepare(sqlite3* error_connection, sqlite3* connection, const std::string& sql,
                        bool persistent) {
    sqlite3_stmt* handle = nullptr;
    // The -1 reads the text up to its NUL. With no tail pointer, anything after the first SQL
    // statement is ignored.
    const int rc = sqlite3_prepare_v3(connection, sql.c_str(), -1, persistent ? SQLITE_PREPARE_PERSISTENT : 0,
                                      &handle, nullptr);
    // Owned before the result is checked; after a failure the handle is null, which
    // sqlite3_finalize accepts.
    statement_ptr_t statement(handle, [](sqlite3_stmt* gone) { sqlite3_finalize(gone); });
    if (rc != SQLITE_OK) {
        throw CSqliteException(rc, error_connection);
    }
    return statement;
}

}  // namespace

// Members are initialised in the order the class declares them, which must be this one: the raw
// pointer is read before the parameter is moved from, and prepare needs connection_ filled.
CSqliteStatement::CSqliteStatement(connection_ptr_t connection, const std::string& sql, bool persistent)
    : error_connection_(connection.get()),
      connection_(std::move(connection)),
      statement_(prepare(connection_.get(), connection_.get(), sql, persistent)) {}

// Holds no share of the connection, so the caller has to keep it open longer than this statement.
// Error texts are read from error_connection.
CSqliteStatement::CSqliteStatement(sqlite3* error_connection, sqlite3* connection, const std::string& sql,
                                   bool persistent)
    : error_connection_(error_connection),
      statement_(prepare(error_connection, connection, sql, persistent)) {}

CSqliteStatement::~CSqliteStatement() = default;

void CSqliteStatement::CheckBind(int rc) const {
    if (rc != SQLITE_OK) {
        throw CSqliteException(rc, error_connection_);
    }
}

void CSqliteStatement::Bind(const std::string& value, int index) {
    // A longer text would reach SQLite as a negative length, which means "up to the NUL".
    if (value.size() > static_cast<size_t>(INT_MAX)) {
        throw CSqliteException(SQLITE_TOOBIG);
    }
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may go at once, as the
    // temporary in the const char* overload does. Indexes start at 1.
    CheckBind(sqlite3_bind_text(statement_.get(), index, value.data(), static_cast<int>(value.size()),
                                SQLITE_TRANSIENT));
}

// Null is bound as empty text, not as SQL NULL.
void CSqliteStatement::Bind(const char* value, int index) {
    Bind(std::string(value ? value : ""), index);
}

void CSqliteStatement::Bind(int64_t value, int index) {
    CheckBind(sqlite3_bind_int64(statement_.get(), index, static_cast<sqlite3_int64>(value)));
}

// SQLite integers are signed: a value above INT64_MAX is stored as the negative number with the
// same bits, so 2^64 - 1 becomes -1, and casting it back to uint64_t restores it.
void CSqliteStatement::Bind(uint64_t value, int index) {
    CheckBind(sqlite3_bind_int64(statement_.get(), index, static_cast<sqlite3_int64>(value)));
}

void CSqliteStatement::Bind(int32_t value, int index) {
    // The cast picks the int64_t overload; without it this would call itself.
    Bind(static_cast<int64_t>(value), index);
}

void CSqliteStatement::Bind(bool value, int index) {
    Bind(static_cast<int64_t>(value ? 1 : 0), index);
}

// Rows that the statement yields are stepped over and dropped.
void CSqliteStatement::Execute() {
    for (;;) {
        const int rc = sqlite3_step(statement_.get());
        if (rc == SQLITE_ROW) {
            continue;
        }
        if (rc == SQLITE_DONE) {
            sqlite3_reset(statement_.get());
            return;
        }
        throw CSqliteException(rc, error_connection_);
    }
}

void CSqliteStatement::ReadRows(const std::vector<column_type_t>& columns, const row_handler_t& on_row) {
    for (;;) {
        const int rc = sqlite3_step(statement_.get());
        if (rc == SQLITE_DONE) {
            sqlite3_reset(statement_.get());
            return;
        }
        if (rc != SQLITE_ROW) {
            throw CSqliteException(rc, error_connection_);
        }
        // Checked per row, so a query that yields no rows passes with whatever columns were asked
        // for.
        if (sqlite3_data_count(statement_.get()) != static_cast<int>(columns.size())) {
            throw exc::runtime_exc_t("Wrong number of arguments in result retrieving callback");
        }
        // Goes from the last column to the first, so of several mismatches the rightmost is
        // reported. The index is signed because the loop ends at -1.
        for (int column = static_cast<int>(columns.size()) - 1; column >= 0; --column) {
            CheckColumnType(column, columns[column]);
        }
        on_row(*this);
    }
}

// Compares numbers, so column_type_t must keep SQLite's own type codes. No conversion is made: a
// NULL in an integer column throws with written type 5 and desired type 1.
void CSqliteStatement::CheckColumnType(int column, column_type_t desired) const {
    const int written = sqlite3_column_type(statement_.get(), column);
    if (written != static_cast<int>(desired)) {
        throw exc::runtime_exc_t(
            "Failed to retrieve data from sqlite query result. Type doesn't match: written type: {} and "
            "desired "
            "type: {}",
            written, static_cast<int>(desired));
    }
}

std::string CSqliteStatement::GetText(int column) const {
    // The type is asked for before the value, because SQLite leaves it undefined after a fetch
    // that converts.
    CheckColumnType(column, column_type_t::kText);
    const unsigned char* text = sqlite3_column_text(statement_.get(), column);
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

int64_t CSqliteStatement::GetInt64(int column) const {
    CheckColumnType(column, column_type_t::kInteger);
    return static_cast<int64_t>(sqlite3_column_int64(statement_.get(), column));
}

// Any non-zero integer is true; Bind writes 1 or 0.
bool CSqliteStatement::GetBool(int column) const {
    return GetInt64(column) != 0;
}

}  // namespace sqlitelib
