// sqlitelib::CSqliteStatement: one prepared statement on a connection, with its values bound by
// 1-based index, run to its end (Execute) or read row by row with the column count and each
// column's storage class checked (ReadRows).
//
//   CSqliteStatement statement(db.GetConnection(), "SELECT dataset, deduplication FROM Datasets WHERE
//   dataset=?;"); statement.Bind(name, 1); statement.ReadRows({column_type_t::kText,
//   column_type_t::kInteger}, [&](const CSqliteStatement& row) {
//       found.emplace_back(row.GetText(0), row.GetBool(1));
//   });
//
// Every failing sqlite3_* call throws sqlitelib::CSqliteException with the returned code and the
// connection's message. A statement is used by one thread; it is finalized when destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

struct sqlite3;
struct sqlite3_stmt;

namespace sqlitelib {

// A connection handle; the owner's deleter closes it with sqlite3_close_v2.
using connection_ptr_t = boost::shared_ptr<sqlite3>;
// A statement handle; the owner's deleter finalizes it.
using statement_ptr_t = boost::shared_ptr<sqlite3_stmt>;

// The storage classes a column of a result may be asked to have (SQLite's codes).
enum class column_type_t : int {
    kInteger = 1,  // integers, counts and booleans
    kText = 3,
};

class CSqliteStatement {
public:
    using row_handler_t = std::function<void(const CSqliteStatement&)>;

    // Prepares `sql` (up to its NUL) on the connection, which the statement keeps open;
    // `persistent` asks SQLite for SQLITE_PREPARE_PERSISTENT.
    CSqliteStatement(connection_ptr_t connection, const std::string& sql, bool persistent = false);
    // The handle-only form: prepares on `connection` and takes failure texts from
    // `error_connection`; it keeps no reference, so the caller keeps the connection open.
    CSqliteStatement(sqlite3* error_connection, sqlite3* connection, const std::string& sql, bool persistent);
    CSqliteStatement(const CSqliteStatement&) = delete;
    CSqliteStatement& operator=(const CSqliteStatement&) = delete;
    ~CSqliteStatement();

    // The whole string, embedded NUL bytes included, copied by SQLite. A text longer than a
    // 32-bit length holds fails with SQLITE_TOOBIG before SQLite sees it.
    void Bind(const std::string& value, int index);
    void Bind(const char* value, int index);  // as a string, never as a flag
    void Bind(int64_t value, int index);
    void Bind(uint64_t value, int index);  // the 64 bits as they are
    void Bind(int32_t value, int index);
    void Bind(bool value, int index);  // 1 or 0

    // Steps until SQLITE_DONE, ignoring rows, then resets.
    void Execute();
    // Steps through the rows. Each must have as many columns as `columns` names (else
    // exc::runtime_exc_t "Wrong number of arguments in result retrieving callback") and each
    // column the named storage class, tested from the last column to the first (else
    // exc::runtime_exc_t "Failed to retrieve data from sqlite query result. Type doesn't
    // match: written type: <found> and desired type: <asked>"); then `on_row` reads the row.
    // Resets at SQLITE_DONE.
    void ReadRows(const std::vector<column_type_t>& columns, const row_handler_t& on_row);

    // Column values of the current row (0-based), each with the storage-class check above.
    // GetText takes the text up to its first NUL byte.
    std::string GetText(int column) const;
    int64_t GetInt64(int column) const;
    bool GetBool(int column) const;  // true when not 0

    sqlite3_stmt* GetHandle() const { return statement_.get(); }

private:
    void CheckBind(int rc) const;
    void CheckColumnType(int column, column_type_t desired) const;

    // The connection that failure texts come from.
    sqlite3* error_connection_;
    // Empty for the handle-only form. Declared before the statement, so the statement is
    // finalized before this reference can close the connection.
    connection_ptr_t connection_;
    statement_ptr_t statement_;
};

}  // namespace sqlitelib
