// database::Initialize: creates every table of the state database at the service's start,
// before it leaves root for ServiceUserName.
//
//   database::Initialize(config.DatabasePath);   // "/var/lib/kavor/tpx/tpx.db.sqlite"
#pragma once

#include <string>

namespace database {

// Datasets, Snapshots, Session, Shares, HqsCerts, then HqsEndpoints and HqsCachedEndpoint, then
// ShareOperations, each on a connection of its own; missing folders and the file (0600) are
// created. Existing tables stay as they are, and a table missing from a database made by an
// earlier version is added: the tables are only ever added to. The first failure ends it and
// leaves to the caller.
void Initialize(const std::string& path);

}  // namespace database
