// SNfsExportPoint: one exported directory with its clients, and the export list.
//
//   SNfsExportPoint point{"/tank/share", {SNfsClientEntry{"h1", {}}, SNfsClientEntry{"h2", {}}}};
//
// A plain value record, shared by the service's NFS commander and the NFS agent.
#pragma once

#include <string>
#include <vector>

#include "nfs_model/nfs_client_entry.h"

struct SNfsExportPoint {
    // The directory as the host sees it: unquoted, escapes decoded.
    std::string path;
    // In the order given (export line, request or exportfs output); no two share a client text
    // where a reader or the export table's validation has passed them.
    std::vector<SNfsClientEntry> clients;
};

// Export points in order.
using nfs_export_points_t = std::vector<SNfsExportPoint>;

// Equal paths, the same number of clients, and every client of `a` equal to some client of
// `b`: the order of the clients does not matter. Byte comparisons, no normalisation.
bool operator==(const SNfsExportPoint& a, const SNfsExportPoint& b);
bool operator!=(const SNfsExportPoint& a, const SNfsExportPoint& b);
