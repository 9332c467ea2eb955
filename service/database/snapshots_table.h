// The table Snapshots: one row per snapshot the repository knows (SSnapshotInfo), numbered by
// the table in the order of insertion; numbers are never reused, also after deletes, so a
// caller pages through a dataset's snapshots by asking for those after a number. Nothing makes
// (snapshot, dataset) unique. Every function opens its own connection to the database file at
// `path` (created with its folders when missing), writes inside one savepoint transaction and
// adds its failure line to whatever it throws; a failure to open the file passes without it.
// Values are bound, never put in the SQL. Any thread may call them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "service/database/snapshot_info.h"

namespace database {

// CREATE TABLE IF NOT EXISTS: an existing table stays as it is.
void CreateSnapshotsTable(const std::string& path);
// Inserts the row (all but the sequence number) and, once committed, sets
// snapshot.sequenceNumber to the number the table gave it; a failure leaves it as it was.
void StoreSnapshot(SSnapshotInfo& snapshot, const std::string& path);
// Sets snapshot.modifiedTime to now (whole seconds, kept also when the write fails), then writes
// status, modified time and sizes to every row of its snapshot and dataset.
void SetSnapshotSyncStatus(SSnapshotInfo& snapshot, const std::string& path);
// Inserts the row again with its own sequence number, as it was before it was deleted (a removal
// whose destroy failed after its row went): the central server knows the backup by that number.
// Fails with SQLite's constraint error when a row holds the number.
void StoreSnapshotAgain(const SSnapshotInfo& snapshot, const std::string& path);
// Deletes the rows of the record's snapshot and dataset (not by its number), only those in its
// zfsDataset when the record names one.
void DeleteSnapshot(const SSnapshotInfo& snapshot, const std::string& path);
void DeleteSnapshots(const std::string& dataset, const std::string& path);
// The rows of the snapshots that live in `zfsDataset` (after a restore, a clone's snapshots are
// rows of the share's dataset).
void DeleteSnapshotsByZfsDataset(const std::string& zfsDataset, const std::string& path);
int32_t GetSnapshotCount(const std::string& dataset, const std::string& path);
bool IsSnapshotExist(const std::string& snapshot, const std::string& dataset, const std::string& path);
// The dataset's snapshots numbered above `sequenceNumber`, by number (descending with
// orderDesc), at most `limit` of them when it is above 0.
std::vector<SSnapshotInfo> LoadSnapshotsFromSequence(const std::string& path, const std::string& dataset,
                                                     uint64_t sequenceNumber, bool orderDesc, int limit);
// The dataset's snapshots with `status`, by modification time (descending with orderDesc), at
// most `limit` of them when it is above 0.
std::vector<SSnapshotInfo> LoadSnapshotsByStatus(const std::string& path, const std::string& dataset,
                                                 int status, bool orderDesc, int limit);
// By creation time.
std::vector<SSnapshotInfo> LoadAllSnapshots(const std::string& path);
std::vector<SSnapshotInfo> LoadSnapshots(const std::string& dataset, const std::string& path);
// Empty when no row matches; of several the last returned.
boost::optional<SSnapshotInfo> LoadSnapshot(const std::string& snapshot, const std::string& dataset,
                                            const std::string& path);
boost::optional<SSnapshotInfo> LoadSnapshotByZfsDataset(const std::string& snapshot,
                                                        const std::string& zfsDataset,
                                                        const std::string& path);

}  // namespace database
