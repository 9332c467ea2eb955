/*
 * Keeps session records in the SQLite table Session and reads them back. StoreSession inserts a
 * record and takes its number from the row the INSERT returns; UpdateSession and DeleteSession
 * find the row by that number later. The loading functions share one column list and one row
 * converter, session_from_row, and the list loaders also go through load_list, differing just in
 * their WHERE clause and bound values. The column order in the SELECT text, in kSessionColumns and
 * in session_from_row has to change together.
 */
#include "service/database/session_table.h"

#include <functional>

#include "CommonLib/logging/trace.h"
#include "service/database/detail/table_operation.h"
#include "service/sqlitelib/sqlite_statement.h"
#include "service/tpx_section.h"

namespace database {
namespace {

using sqlitelib::column_type_t;
using sqlitelib::CSqliteStatement;

// Times are stored as text in this form, and the listings sort by that text. That gives time order
// because the fields go from year down to second with leading zeros: "2024-03-05 09:00:00" comes
// before "2024-03-05 10:00:00".
const char* const kTimeFormat = "%Y-%m-%d %H:%M:%S";

// A line break and `blanks` spaces: the statements are kept as the service has always written
// them, so that the stored schema reads the same.
std::string line_break(size_t blanks) {
    // line_break(55) gives 56 characters: the line break and 55 spaces.
    return "\n" + std::string(blanks, ' ');
}

// seqnumber is an INTEGER PRIMARY KEY and so is the rowid itself; AUTOINCREMENT keeps SQLite from
// giving out a deleted row's number again. This and the other std::string statements are built
// during static initialization, so the functions here must not be called from another source
// file's static initializers.
const std::string kCreateTable =
    "CREATE TABLE IF NOT EXISTS Session (seqnumber INTEGER PRIMARY KEY AUTOINCREMENT, started_time DATETIME "
    "NOT "
    "NULL, modified_time DATETIME NOT NULL, source_dataset TEXT NOT NULL, " +
    line_break(55) +
    "target_dataset TEXT, snapshot TEXT, incremental_snapshot TEXT, estimated_bytes INTEGER DEFAULT 0, "
    "transferred_bytes INTEGER DEFAULT 0, " +
    line_break(55) +
    "session_type TEXT, session_id TEXT, completed BOOLEAN DEFAULT FALSE, succeeded BOOLEAN DEFAULT FALSE, "
    "error_message TEXT);";

// seqnumber is left out so that SQLite assigns it, and the returning clause hands it back as a
// result row. The 13 placeholders follow the column list, and StoreSession binds positions 1 to 13
// in that order.
const std::string kInsert =
    "INSERT INTO Session (started_time, modified_time, source_dataset, target_dataset, snapshot, "
    "incremental_snapshot, " +
    line_break(66) +
    "estimated_bytes, transferred_bytes, session_type, session_id, completed, succeeded, error_message) " +
    line_break(66) + "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) returning seqnumber;";

// The select list is cut in two so that each caller can put its own line break between the parts:
// 53 blanks in the lists, 49 in LoadSession. Together they name 14 columns, read as indexes 0 to
// 13.
const std::string kSelectStart =
    "SELECT seqnumber, started_time, modified_time, source_dataset, target_dataset, snapshot, "
    "incremental_snapshot, "
    "estimated_bytes, transferred_bytes, ";
const std::string kSelectColumns =
    "session_type, session_id, completed, succeeded, error_message FROM Session";

// One type per selected column, by position: entry 0 is seqnumber, entries 7 and 8 the byte
// counts, entries 11 and 12 the two flags.
const std::vector<column_type_t> kSessionColumns = {
    column_type_t::kInteger, column_type_t::kText, column_type_t::kText, column_type_t::kText,
    column_type_t::kText,    column_type_t::kText, column_type_t::kText, column_type_t::kInteger,
    column_type_t::kInteger, column_type_t::kText, column_type_t::kText, column_type_t::kInteger,
    column_type_t::kInteger, column_type_t::kText,
};

// The constructor's order is not the column order: type and ZFS session id (columns 9 and 10) are
// passed before the byte counts (7 and 8). A type text that SessionTypeFromString does not know
// gives Unknown and the row is still loaded, while an exception from parsing a time is not caught
// here.
SSessionInfo session_from_row(const CSqliteStatement& row) {
    const auto sequence = static_cast<uint64_t>(row.GetInt64(0));
    const std::string started = row.GetText(1);
    const std::string modified = row.GetText(2);
    return SSessionInfo(
        sequence, row.GetText(3), row.GetText(4), row.GetText(5), row.GetText(6),
        util::CDateTime::Parse(started, kTimeFormat), util::CDateTime::Parse(modified, kTimeFormat),
        SessionTypeFromString(row.GetText(9)), row.GetText(10), static_cast<uint64_t>(row.GetInt64(7)),
        static_cast<uint64_t>(row.GetInt64(8)), row.GetBool(11), row.GetBool(12), row.GetText(13));
}

using binder_t = std::function<void(CSqliteStatement&)>;

std::vector<SSessionInfo> load_list(const std::string& path, const char* failure, const std::string& sql,
                                    const binder_t& bind) {
    return detail::read(path, failure, [&](detail::data_base_t& db) {
        std::vector<SSessionInfo> found;
        CSqliteStatement statement(db.GetConnection(), sql);
        // Values must be bound before the rows are read: SQLite treats an unbound parameter as
        // NULL, and a comparison with NULL selects no row.
        bind(statement);
        statement.ReadRows(kSessionColumns,
                           [&](const CSqliteStatement& row) { found.push_back(session_from_row(row)); });
        return found;
    });
}

}  // namespace

void CreateSessionTable(const std::string& path) {
    logging::trace_t trace(service::tpx_section(),
                           format_message("Init sessions table in database: %1", path));
    detail::read(path, "Failed to create session table.", [&](detail::data_base_t& db) {
        detail::execute(db, kCreateTable);
        return true;
    });
    trace.ok();
}

void StoreSession(SSessionInfo& session, const std::string& path) {
    // Opened before the try block, so a failure to open does not get the failure line added in the
    // catch.
    detail::data_base_t db = detail::open(path);
    service::tpx_section().message("Get lastSeqNumber...");
    int64_t number = 0;
    try {
        auto transaction = db.BeginTransaction();
        {
            CSqliteStatement statement(db.GetConnection(), kInsert);
            const std::string type = SessionTypeToString(session.sessionType);
            const std::string modified = session.modifiedTime.ToString(kTimeFormat);
            const std::string started = session.startedTime.ToString(kTimeFormat);
            statement.Bind(started, 1);
            statement.Bind(modified, 2);
            statement.Bind(session.sourceDataset, 3);
            statement.Bind(session.targetDataset, 4);
            statement.Bind(session.snapshot, 5);
            statement.Bind(session.incrementalSnapshot, 6);
            statement.Bind(session.estimatedBytes, 7);
            statement.Bind(session.transferredBytes, 8);
            statement.Bind(type, 9);
            statement.Bind(session.zfsSessionId, 10);
            statement.Bind(session.isCompleted, 11);
            statement.Bind(session.isSucceeded, 12);
            statement.Bind(session.errorMessage, 13);
            // Reading the rows is what runs the INSERT. It yields a single row with a single
            // column, the new seqnumber. The enclosing block then destroys the statement before
            // Commit, since SQLite refuses to commit while a writing statement is still pending.
            statement.ReadRows({column_type_t::kInteger},
                               [&](const CSqliteStatement& row) { number = row.GetInt64(0); });
        }
        transaction.Commit();
    } catch (const std::exception& e) {
        detail::fail(db, "Failed to store session info. Table shema %1", "Session", e);
    }
    service::tpx_section().message("New session seqNumber = %1", number);
    // Set after the commit, so the caller's record never carries the number of a row that was
    // rolled back.
    session.seqNumber = static_cast<uint64_t>(number);
}

void UpdateSession(SSessionInfo& session, const std::string& path) {
    logging::trace_t trace(service::tpx_section(), "Database: update session");
    detail::data_base_t db = detail::open(path);
    session.modifiedTime = util::CDateTime::Now();
    try {
        auto transaction = db.BeginTransaction();
        {
            // Start time, datasets, snapshots, type and ZFS session id are not in the SET list, so
            // changes to them in `session` do not reach the table. The placeholder order is this
            // statement's own and differs from the INSERT's: position 1 is completed, and position
            // 7 is the row's number.
            CSqliteStatement statement(
                db.GetConnection(),
                "UPDATE Session SET completed=?, succeeded=?, error_message=?, "
                "estimated_bytes=?, transferred_bytes=?, modified_time=? WHERE seqnumber=?;");
            statement.Bind(session.isCompleted, 1);
            statement.Bind(session.isSucceeded, 2);
            statement.Bind(session.errorMessage, 3);
            statement.Bind(session.estimatedBytes, 4);
            statement.Bind(session.transferredBytes, 5);
            statement.Bind(session.modifiedTime.ToString(kTimeFormat), 6);
            statement.Bind(session.seqNumber, 7);
            statement.Execute();
        }
        transaction.Commit();
    } catch (const std::exception& e) {
        // The text has no %1 to fill, hence the null where StoreSession passes the table's name.
        detail::fail(db, "Failed to update session info.", nullptr, e);
    }
    trace.ok();
}

void DeleteSession(const SSessionInfo& session, const std::string& path) {
    detail::write(path, "Failed to delete session info.", nullptr, [&](detail::data_base_t& db) {
        CSqliteStatement statement(db.GetConnection(), "DELETE FROM Session WHERE seqnumber=?;");
        // Just the number selects the row; the record's other fields play no part. After row 7,
        // the highest, is deleted, the next stored session still gets 8.
        statement.Bind(session.seqNumber, 1);
        statement.Execute();
    });
}

bool IsSessionExist(uint64_t seqNumber, const std::string& path) {
    return detail::read(path, "Failed to check session existance.", [&](detail::data_base_t& db) {
        int64_t count = 0;
        CSqliteStatement statement(db.GetConnection(), "SELECT COUNT(1) FROM Session WHERE seqnumber=?;");
        statement.Bind(seqNumber, 1);
        // COUNT yields one row even when nothing matches, and as seqnumber is the primary key the
        // count is 0 or 1.
        statement.ReadRows({column_type_t::kInteger},
                           [&](const CSqliteStatement& row) { count = row.GetInt64(0); });
        return count > 0;
    });
}

std::vector<SSessionInfo> LoadAllSessions(const std::string& path) {
    // The statement has no parameters, but load_list calls its binder unconditionally, and calling
    // an empty std::function would throw; so a lambda that does nothing is passed.
    return load_list(
        path, "Failed to load session list.",
        kSelectStart + line_break(53) + kSelectColumns + " ORDER BY started_time, modified_time;",
        [](CSqliteStatement&) {});
}

std::vector<SSessionInfo> LoadSessions(const std::string& sourceDataset, uint64_t seqNumber,
                                       const std::string& path) {
    // The comparison is strict: 12 gives the sessions from 13 up, and 0 gives all those of the
    // dataset. The result is sorted by time, not by number, so a caller that continues from the
    // highest number must look for it in the whole list, not in the last element.
    return load_list(path, "Failed to load sessions list.",
                     kSelectStart + line_break(53) + kSelectColumns +
                         " WHERE source_dataset=? AND seqnumber>? ORDER BY started_time, modified_time;",
                     [&](CSqliteStatement& statement) {
                         statement.Bind(sourceDataset, 1);
                         statement.Bind(seqNumber, 2);
                     });
}

std::vector<SSessionInfo> LoadSessionsByType(const std::string& sourceDataset, uint64_t seqNumber,
                                             const std::string& sessionType, const std::string& path) {
    return load_list(path, "Failed to load sessions list.",
                     kSelectStart + line_break(53) + kSelectColumns +
                         " WHERE source_dataset=? AND seqnumber>? AND session_type=? ORDER BY started_time, "
                         "modified_time;",
                     [&](CSqliteStatement& statement) {
                         statement.Bind(sourceDataset, 1);
                         statement.Bind(seqNumber, 2);
                         // Compared as text with what SessionTypeToString wrote, so "Unknown"
                         // finds the rows stored with that type, and a misspelled type gives an
                         // empty list, not an error.
                         statement.Bind(sessionType, 3);
                     });
}

boost::optional<SSessionInfo> LoadSession(uint64_t seqNumber, const std::string& path) {
    return detail::read(path, "Failed to load session info.", [&](detail::data_base_t& db) {
        boost::optional<SSessionInfo> found;
        CSqliteStatement statement(db.GetConnection(),
                                   kSelectStart + line_break(49) + kSelectColumns + " WHERE seqnumber=?;");
        statement.Bind(seqNumber, 1);
        // The primary key allows at most one row, so the callback sets `found` once or leaves it
        // empty.
        statement.ReadRows(kSessionColumns,
                           [&](const CSqliteStatement& row) { found = session_from_row(row); });
        return found;
    });
}

}  // namespace database
