#include "service/database/database.h"

#include "service/database/datasets_table.h"
#include "service/database/hqs_tables.h"
#include "service/database/session_table.h"
#include "service/database/share_operations_table.h"
#include "service/database/shares_table.h"
#include "service/database/snapshots_table.h"

namespace database {

void Initialize(const std::string& path) {
    CreateDatasetsTable(path);
    CreateSnapshotsTable(path);
    CreateSessionTable(path);
    CreateSharesTable(path);
    CreateCertificatesTable(path);
    CreateHqsEndpointsTables(path);
    create_share_operations_table(path);
}

}  // namespace database
