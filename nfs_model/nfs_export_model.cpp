/*
 * Compares NFS client entries and export points by value; the point comparison finds entries
 * through the entry's own ==.
 */
#include <algorithm>

#include "nfs_model/nfs_client_entry.h"
#include "nfs_model/nfs_export_point.h"

bool operator==(const SNfsClientEntry& a, const SNfsClientEntry& b) {
    // std::map compares its pairs in key order, which is the rule: same names, same values.
    return a.client == b.client && a.options == b.options;
}

bool operator!=(const SNfsClientEntry& a, const SNfsClientEntry& b) {
    return !(a == b);
}

bool operator==(const SNfsExportPoint& a, const SNfsExportPoint& b) {
    if (a.path != b.path || a.clients.size() != b.clients.size()) {
        return false;
    }
    // With equal sizes and no client text repeated within `a`, finding each entry in `b` also
    // accounts for all of `b`.
    return std::all_of(a.clients.begin(), a.clients.end(), [&b](const SNfsClientEntry& entry) {
        return std::find(b.clients.begin(), b.clients.end(), entry) != b.clients.end();
    });
}

bool operator!=(const SNfsExportPoint& a, const SNfsExportPoint& b) {
    return !(a == b);
}
