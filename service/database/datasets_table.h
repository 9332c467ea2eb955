// The table Datasets: one row per ZFS dataset the repository knows (SDatasetInfo), keyed by its
// name. Every function opens its own connection to the database file at `path` (created with
// its folders when missing), runs under a trace on "tpx", writes inside one savepoint
// transaction and adds its failure line to whatever it throws; a failure to open the file
// passes without it. Values are bound, never put in the SQL. Any thread may call them; a check
// followed by a write is not one step.
#pragma once

#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "service/database/dataset_info.h"

namespace database {

// CREATE TABLE IF NOT EXISTS: an existing table stays as it is.
void CreateDatasetsTable(const std::string& path);
// A name already stored fails with SQLite's code 19 and "Failed to store dataset info. Table
// shema <the stored CREATE TABLE text>".
void StoreDataset(const SDatasetInfo& dataset, const std::string& path);
// Rewrites mount point, compression and deduplication of the row named dataset.dataset; no such
// row changes nothing.
void UpdateDataset(const SDatasetInfo& dataset, const std::string& path);
void DeleteDataset(const std::string& dataset, const std::string& path);
// Empty when no row matches.
boost::optional<SDatasetInfo> LoadDataset(const std::string& dataset, const std::string& path);
// In the table's order.
std::vector<SDatasetInfo> LoadDatasets(const std::string& path);
bool IsDatasetExist(const std::string& dataset, const std::string& path);

}  // namespace database
