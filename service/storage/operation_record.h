// The records of share operations: before its first step an operation writes what it is about to
// do into the table ShareOperations (the operation, the share, the mount points and hosts it
// moves between, what it makes and the call's arguments); it deletes the record after its last
// step, when it ended with success or with a failure its own steps handled. A record found at the
// service's start is that of a process killed between two steps: complete_unfinished_operations
// completes it before the first call is served.
//
//   const share_names_guard_t names({dataset});
//   const operation_record_t record(update_share_record(share, compression, ...));
//   ... the operation's steps ...                  // the record goes when `record` does
//
// An operation holds its share's name (share_lock.h) for as long as its record lives, so a
// share has one record at most. Records are written on the calling thread through the same
// database step seam as the operations' other steps.
#pragma once

#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "CommonLib/text/date_time.h"
#include "service/database/dataset_info.h"
#include "service/database/share_info.h"
#include "service/database/share_operations_table.h"

namespace storage {

class operation_record_t {
public:
    // Stores the record, or replaces the share's earlier one (left by a call whose deletion
    // failed). A failure passes on with the trace line "Failed to record the start of %1 of share
    // %2" (operation, share): nothing has changed yet. Writes nothing while the share guards are
    // off (share_lock.h).
    explicit operation_record_t(database::share_operation_t operation);
    // Deletes the record; a failure is logged as an error ("Failed to clear the record of %1 of
    // share %2"): the record is then completed at the next start (or replaced by the next call on
    // the share), which finds the operation done.
    ~operation_record_t();
    operation_record_t(const operation_record_t&) = delete;
    operation_record_t& operator=(const operation_record_t&) = delete;

private:
    database::share_operation_t operation_;
    bool stored_ = false;
};

// The records of the operations, from their arguments and what they loaded before their first
// step.
//
// CreateShare of `shareDataset` on `zfsDataset` (`existing`: the share's row, `row`: the dataset's
// row when there were such): it moves the export from the share's or the dataset's mount point to
// the given one (else the row's, else "/" + the dataset) and makes the dataset when it has no row.
database::share_operation_t create_share_record(
    const std::string& shareDataset, const std::string& zfsDataset,
    const std::vector<std::string>& clientHosts, const boost::optional<std::string>& compression,
    const boost::optional<bool>& deduplication, const boost::optional<std::string>& mountPoint,
    const std::string& policyText, bool isEnabled, const boost::optional<SShareInfo>& existing,
    const boost::optional<SDatasetInfo>& row);
// UpdateSharePolicy of `share` (its row as loaded).
database::share_operation_t update_share_record(const SShareInfo& share,
                                                const boost::optional<std::string>& compression,
                                                const boost::optional<bool>& deduplication,
                                                const boost::optional<std::string>& mountPoint,
                                                const std::string& policyText, bool isEnabled);
// RestoreFromSnapshot of `share` from `snapshot`: it makes the clone "<share>:_:<snapshot>".
database::share_operation_t restore_record(const SShareInfo& share, const std::string& snapshot);
// The removal of `share` (RemoveShare, RemoveShareById, RemoveAllShares).
database::share_operation_t delete_share_record(const SShareInfo& share, bool withBackups);

// The service's start-up work, before the scheduler and the command server start: each record
// left by a killed process is completed, in the order stored, so that the share rule holds
// without a repeat of the call:
// - CreateShare: a dataset the call made that has no row yet gets its row from ZFS, then the call
//   runs again (an existing share rewritten, as doNotThrowIfExist does);
// - UpdateShare: the call runs again, which completes an unfinished move;
// - RestoreFromSnapshot: a share that points at the clone already is exported again at its mount
//   point to its hosts; otherwise the restore runs again (it removes a clone left unused);
// - the removal of a share: runs again while the share's row is there.
// Each is logged ("Completing the unfinished %1 of share %2, begun %3"); one whose completion
// fails is logged as an error ("Failed to complete the unfinished %1 of share %2") and the next
// follows: that failure is one of the call's own, handled by its steps as any other. Touches only
// the shares, datasets and mount points the records name. A failure to read the records passes on.
void complete_unfinished_operations();

}  // namespace storage
