// The records of share operations: before its first step an operation writes what it is about to
// do into the table ShareOperations (the operation, the share, the mount points and hosts it
// moves between, what it makes and the call's arguments) and a mark that it runs (a file named
// after the row, in the folder "<database path>-running"); when it ends, with success or with a
// failure its own steps handled, it takes the mark away and then deletes the row. A row found at
// the service's start whose mark is there is that of a process killed between two steps:
// complete_unfinished_operations completes it before the first call is served. A row without its
// mark is that of an operation that ended and could not delete its row (the database's disk full,
// the database locked by another program): it only goes. Removing a file needs neither room on
// the disk nor the database, so an ended operation is told from a killed one whatever made the
// row's deletion fail.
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
    // failed), and marks it running. A failure passes on with the trace line "Failed to record the
    // start of %1 of share %2" (operation, share): nothing has changed yet (a row stored before a
    // mark that could not be made is deleted again, or goes at the next start as an ended one).
    // Writes nothing while the share guards are off (share_lock.h).
    explicit operation_record_t(database::share_operation_t operation);
    // Takes the mark away, then deletes the record; a failure of either is logged as an error
    // ("Failed to end the record of %1 of share %2", "Failed to clear the record of %1 of share
    // %2"): a row without its mark only goes at the next start (or when the next call on the share
    // replaces it), one with its mark is completed there, which finds the operation done.
    ~operation_record_t();
    operation_record_t(const operation_record_t&) = delete;
    operation_record_t& operator=(const operation_record_t&) = delete;

    // The call ends without knowing what its last step did (a send whose agent ended before it
    // answered): the record stays as it is, marked running, for the next start to settle, and for
    // the call's repeat to find.
    void leave_open() { open_ = true; }

private:
    database::share_operation_t operation_;
    bool stored_ = false;
    bool open_ = false;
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
// BackupShareToLoop of the share `dataset` into `targetDataset` at `targetPath`: it makes the
// target when `made`, and sends the share's `snapshot` (the NotSync one modified last; empty when
// there is none). Keyed by the share.
database::share_operation_t loop_backup_record(const std::string& dataset, const std::string& targetDataset,
                                               const std::string& targetPath, bool made,
                                               const std::string& snapshot);
// A send of `sent` (the base snapshot of a full send, the incremental one of an incremental send)
// from `sourceDataset` into `targetDataset`, which held `sent` already when the send began when
// `held`; it unexports the shares over the target and serves them again after the receive. Keyed
// by the target.
database::share_operation_t send_record(const std::string& sourceDataset, const std::string& targetDataset,
                                        const std::string& baseSnapshot,
                                        const std::string& incrementalSnapshot, bool held);

// The start of a send of `sent` from `sourceDataset` into `targetDataset` whose record is still
// there (its call was cut, or ended without learning what its receive did) and that began while
// the target lacked `sent`: a snapshot `sent` that the target holds now came from that send.
// None when there is no such record.
boost::optional<util::CDateTime> began_send_into(const std::string& sourceDataset,
                                                 const std::string& targetDataset, const std::string& sent);

// The service's start-up work, before the scheduler and the command server start: each record
// left by a killed process is completed, in the order stored, so that the share rule holds
// without a repeat of the call:
// - CreateShare: a dataset the call made that has no row yet gets its row from ZFS, then the call
//   runs again (an existing share rewritten, as doNotThrowIfExist does);
// - UpdateShare: the call runs again, which completes an unfinished move;
// - RestoreFromSnapshot: a share that points at the clone already is exported again at its mount
//   point to its hosts; otherwise the restore runs again (it removes a clone left unused);
// - the removal of a share: runs again while the share's row is there;
// - BackupShareToLoop: undone, since its call was never answered and its repeat names a new
//   target at the same path: the target it made goes with its snapshots and rows, and the
//   snapshot it sends is NotSync again;
// - a send: what arrived is recorded (a target that holds the sent snapshot now, which it did
//   not when the send began, gets the Send session, succeeded, unless one is stored, and its
//   rows), and each share over the target is served again at its mount point.
// Each is logged ("Completing the unfinished %1 of share %2, begun %3"); one whose completion
// fails is logged as an error ("Failed to complete the unfinished %1 of share %2") and the next
// follows: that failure is one of the call's own, handled by its steps as any other. A record
// without its mark ended before the start and only goes ("The %1 of share %2, begun %3, ended
// before the start: its record goes"): a failed call stays failed as answered. A record that does
// not read (its time, its arguments, an operation not known) is never carried out: it is set
// aside for the operator (database::set_aside_share_operation) with the error line "The record
// %1 of %2 of share %3 does not read and is set aside: %4" (its row, operation, share and why),
// and the others are completed. Touches only the shares, datasets and mount points the records
// name. A failure to read the records' table passes on.
void complete_unfinished_operations();

}  // namespace storage
