// sqlitelib::CSqliteException: a failed SQLite call, as one message line
// "Sqlite error. Code: <result code>. Message: <text>". A statement refused for another
// connection's lock (SQLITE_BUSY) gets a second line, "The database stayed locked by another
// connection for longer than the wait of <ms> ms (DatabaseBusyTimeoutMs).".
//
//   throw sqlitelib::CSqliteException(rc);        // a failed open: sqlite3_errstr(rc)
//   throw sqlitelib::CSqliteException(rc, db);    // prepare, bind, step: sqlite3_errmsg(db)
//
// Callers catch its bases (exc::runtime_exc_t, std::exception): a clone or a re-raise of it is a
// plain exc::runtime_exc_t with the same lines. Its code field stays 0.
#pragma once

#include "CommonLib/errors/runtime_exc.h"

struct sqlite3;

namespace sqlitelib {

class CSqliteException : public exc::runtime_exc_t {
public:
    // The code with sqlite3_errstr of it.
    explicit CSqliteException(int result_code);
    // The code with the connection's sqlite3_errmsg (the connection may be null).
    CSqliteException(int result_code, sqlite3* connection);
    // The connection's sqlite3_errcode with its sqlite3_errmsg.
    explicit CSqliteException(sqlite3* connection);

    CSqliteException(const CSqliteException&) = default;
    CSqliteException& operator=(const CSqliteException&) = default;
    ~CSqliteException() override;

private:
    void name_the_wait(int result_code);
};

}  // namespace sqlitelib
