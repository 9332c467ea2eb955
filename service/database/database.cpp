/*
 * Prepares the service's SQLite file at start. The caller says whether the service had made its
 * database there before; the file's table names then decide between refusing it and creating the
 * service's tables in it. The checks come before any table is created, so a refused file gets none
 * of them. Failures leave as exceptions that carry the path.
 */
#include "service/database/database.h"

#include <algorithm>
#include <exception>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/fs_functions.h"
#include "CommonLib/text/string_ops.h"
#include "service/database/datasets_table.h"
#include "service/database/detail/table_operation.h"
#include "service/database/hqs_tables.h"
#include "service/database/session_table.h"
#include "service/database/share_operations_table.h"
#include "service/database/shares_table.h"
#include "service/database/snapshots_table.h"
#include "service/sqlitelib/sqlite_statement.h"

namespace database {
namespace {

// How many of another program's tables the refusal names.
const size_t kNamedTables = 5;

const char* const kLostRecords =
    "Database file [%1] %2, while the service made its database there before: its shares and backups would "
    "be forgotten. Put the file back, or remove CreatedDatabasePath from the service's settings to start "
    "with a new database";

// The names of the file's own tables (SQLite's are left out), made when it is missing.
std::vector<std::string> table_names(const std::string& path) {
    // Opening creates a missing file, which is why Initialize looks for the file before it calls
    // this.
    detail::data_base_t db(path, true);
    try {
        std::vector<std::string> names;
        // In LIKE an underscore matches any character; the escape makes it literal, so only names
        // starting with "sqlite_" are left out.
        sqlitelib::CSqliteStatement statement(
            db.GetConnection(),
            "SELECT name FROM sqlite_schema WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
            "ORDER BY name;");
        statement.ReadRows({sqlitelib::column_type_t::kText},
                           [&](const sqlitelib::CSqliteStatement& row) { names.push_back(row.GetText(0)); });
        return names;
    } catch (const std::exception& e) {
        // No return follows, so this call has to leave by throwing.
        exc::rethrow_with_trace("Failed to read the tables of database [%1]", path, e);
    }
}

}  // namespace

// A file is recognised by these names, so a table left out here would not identify its file as the
// service's.
const std::vector<std::string>& ServiceTables() {
    static const std::vector<std::string> tables = {"Datasets",
                                                    "Snapshots",
                                                    "Session",
                                                    "Shares",
                                                    "HqsCerts",
                                                    "HqsEndpoints",
                                                    "HqsCachedEndpoint",
                                                    "ShareOperations",
                                                    "ShareOperationsSetAside"};
    return tables;
}

bool Initialize(const std::string& path, bool madeBefore) {
    // A start that made a new database where one went would forget every share without a word.
    if (madeBefore && !util::fs_exists(path)) {
        throw exc::runtime_exc_t(kLostRecords, path, std::string("is missing"));
    }
    // Read before the tables are created: the return value rests on what the file held at this
    // point.
    const std::vector<std::string> tables = table_names(path);
    if (tables.empty() && madeBefore) {
        throw exc::runtime_exc_t(kLostRecords, path, std::string("holds no table"));
    }
    const std::vector<std::string>& ours = ServiceTables();
    // One known name is enough, even beside foreign tables, and a file without tables counts as
    // new.
    const bool service_database =
        tables.empty() || std::any_of(tables.begin(), tables.end(), [&](const std::string& name) {
            return std::find(ours.begin(), ours.end(), name) != ours.end();
        });
    if (!service_database) {
        // The minimum keeps the range inside the list: seven tables give five names and ", ...",
        // two give both names without it.
        const std::vector<std::string> named(tables.begin(),
                                             tables.begin() + std::min(tables.size(), kNamedTables));
        throw exc::runtime_exc_t(
            "Database file [%1] holds tables of another program (%2) and none of the service's: it is not "
            "the service's database",
            path, util::str_join(named, ", ") + (tables.size() > kNamedTables ? ", ..." : ""));
    }
    // Reached for an existing database as well as a new one, so each of these calls must cope with
    // tables that are already there.
    CreateDatasetsTable(path);
    CreateSnapshotsTable(path);
    CreateSessionTable(path);
    CreateSharesTable(path);
    CreateCertificatesTable(path);
    CreateHqsEndpointsTables(path);
    create_share_operations_table(path);
    // True tells the caller that the database was new.
    return tables.empty();
}

}  // namespace database
