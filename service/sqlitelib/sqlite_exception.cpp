#include "service/sqlitelib/sqlite_exception.h"

#include <string>

#include <sqlite3.h>

#include "CommonLib/errors/format_message.h"

namespace sqlitelib {
namespace {

std::string sqlite_message(int code, const char* text) {
    return format_message("Sqlite error. Code: {}. Message: {}", code, std::string(text ? text : ""));
}

}  // namespace

CSqliteException::CSqliteException(int result_code)
    : exc::runtime_exc_t(sqlite_message(result_code, sqlite3_errstr(result_code))) {}

CSqliteException::CSqliteException(int result_code, sqlite3* connection)
    : exc::runtime_exc_t(sqlite_message(result_code, sqlite3_errmsg(connection))) {}

CSqliteException::CSqliteException(sqlite3* connection)
    : exc::runtime_exc_t(sqlite_message(sqlite3_errcode(connection), sqlite3_errmsg(connection))) {}

CSqliteException::~CSqliteException() = default;

}  // namespace sqlitelib
