// database::Initialize: makes the state database at the service's start, before it leaves root
// for ServiceUserName, or opens the one there and creates the tables it lacks. The only place
// that makes the file: every other operation fails on a missing one.
//
//   const bool made = database::Initialize(config.DatabasePath, madeBefore);
#pragma once

#include <string>
#include <vector>

namespace database {

// The service's tables, every one that Initialize creates: a file that holds any of them is the
// service's database (a table added later joins this list, so older files still count).
const std::vector<std::string>& ServiceTables();

// Datasets, Snapshots, Session, Shares, HqsCerts, then HqsEndpoints and HqsCachedEndpoint, then
// ShareOperations with ShareOperationsSetAside, each on a connection of its own; missing folders
// and the file (0600) are made first. Existing tables stay as they are, and a table missing from
// a database made by an earlier version is added: the tables are only ever added to. Before any
// table is made, the file is refused (exc::runtime_exc_t, the file left as it was) when
// - it holds tables but none of ServiceTables(): "Database file [%1] holds tables of another
//   program (%2) and none of the service's: it is not the service's database" (the first tables
//   by name, joined by ", ");
// - `madeBefore` (the service made its database at this path before) and the file is missing:
//   "Database file [%1] is missing, while the service made its database there before: its
//   shares and backups would be forgotten. Put the file back, or remove CreatedDatabasePath from
//   the service's settings to start with a new database";
// - `madeBefore` and it holds no table (an empty file): the same with "holds no table" for "is
//   missing".
// SQLite's failures (a file of zeros or text, one cut short: "file is not a database", "database
// disk image is malformed") get the trace line "Failed to read the tables of database [%1]"; an
// open failure passes alone. The first failure ends it and leaves to the caller. Returns true when
// it made a new database (there was no file, or one without tables), false when it opened one.
bool Initialize(const std::string& path, bool madeBefore = false);

}  // namespace database
