// The table Shares: one row per share (SShareInfo), keyed by its GUID, its dataset unique.
// Every function opens its own connection to the database file at `path` (created with its
// folders when missing), writes inside one savepoint transaction, and adds its failure line to
// whatever it throws ("Failed to store share info. Table shema <the stored CREATE TABLE text>",
// ...); a failure to open the file passes without it. Values are bound, never put in the SQL.
// Traces go to the section "tpx". Any thread may call them; SQLite's file lock is the only
// coordination, and a conflicting writer fails at once with code 5.
#pragma once

#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "CommonLib/text/guid.h"
#include "service/database/share_info.h"

namespace database {

// CREATE TABLE IF NOT EXISTS: an existing table stays as it is.
void CreateSharesTable(const std::string& path);
// Inserts the row; a second share with the same dataset or shareId fails with SQLite's code 19.
void StoreShare(const SShareInfo& share, const std::string& path);
// Rewrites zfs_dataset, compression, deduplication, policy_text and enable of the row of
// share.shareId; its dataset, mount point and host stay. No such row changes nothing.
void UpdateShare(const SShareInfo& share, const std::string& path);
// Rewrites the mount point of the row of shareId (a share moved with its dataset). No such row
// changes nothing.
void UpdateShareMountPoint(const guid::guid_t& shareId, const std::string& mountPoint,
                           const std::string& path);
// Rewrites the client hosts of the row of shareId (a share exported again to other hosts). No such
// row changes nothing.
void UpdateShareHost(const guid::guid_t& shareId, const std::string& host, const std::string& path);
// No such row changes nothing.
void DeleteShare(const guid::guid_t& shareId, const std::string& path);
// Empty when no row matches.
boost::optional<SShareInfo> LoadShare(const std::string& dataset, const std::string& path);
boost::optional<SShareInfo> LoadShareById(const guid::guid_t& shareId, const std::string& path);
// In the table's order.
std::vector<SShareInfo> LoadShares(const std::string& path);
bool IsShareExist(const std::string& dataset, const std::string& path);
bool IsShareIdExist(const guid::guid_t& shareId, const std::string& path);

}  // namespace database
