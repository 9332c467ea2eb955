/*
 * Builds the one-line text of a failed SQLite call from its result code and SQLite's own words,
 * and adds a second line when a lock was held too long. The constructor that takes a code alone
 * does not add that line.
 */
#include "service/sqlitelib/sqlite_exception.h"

#include <string>

#include <sqlite3.h>

#include "CommonLib/errors/format_message.h"
#include "service/sqlitelib/sqlite_data_base.h"

namespace sqlitelib {
namespace {

// A null text becomes an empty one, since std::string cannot be made from null.
std::string sqlite_message(int code, const char* text) {
    return format_message("Sqlite error. Code: {}. Message: {}", code, std::string(text ? text : ""));
}

}  // namespace

CSqliteException::CSqliteException(int result_code)
    : exc::runtime_exc_t(sqlite_message(result_code, sqlite3_errstr(result_code))) {}

CSqliteException::CSqliteException(int result_code, sqlite3* connection)
    : exc::runtime_exc_t(sqlite_message(result_code, sqlite3_errmsg(connection))) {
    name_the_wait(result_code);
}

CSqliteException::CSqliteException(sqlite3* connection)
    : exc::runtime_exc_t(sqlite_message(sqlite3_errcode(connection), sqlite3_errmsg(connection))) {
    name_the_wait(sqlite3_errcode(connection));
}

// The mask drops the extended part of a code: 517 (SQLITE_BUSY_SNAPSHOT) & 0xff is 5, SQLITE_BUSY.
void CSqliteException::name_the_wait(int result_code) {
    // A statement meets SQLITE_BUSY only once it has waited for the lock as long as it may.
    if ((result_code & 0xff) == SQLITE_BUSY) {
        add_message(format_message(
            "The database stayed locked by another connection for longer than the wait of {} ms "
            "(DatabaseBusyTimeoutMs).",
            GetBusyTimeoutMs()));
    }
}

CSqliteException::~CSqliteException() = default;

}  // namespace sqlitelib
