// The storage manager: the free functions in `storage` between the service's method handlers
// (and scheduled tasks) and the repository's state - the ZFS datasets and snapshots (through
// the ZFS agent), the NFS exports (through the NFS agent) and the state database.
//
//   const SShareInfo share = storage::CreateShare("tank/s1", "tank/s1", {"host1", "host2"},
//                                                 boost::none, boost::none, boost::none, "", true, false);
//   boost::optional<SSnapshotInfo> backup;
//   storage::CreateSnapshot(share.dataset, share.zfsDataset, "s1", backup);
//   storage::RemoveBackups(share.dataset, 3, 3);
//
// Contract shared by every function:
// - it runs synchronously in the calling thread and keeps no state between calls; one that
//   changes a share, dataset or snapshot holds the names it touches (share_lock.h) for its whole
//   run, so two calls on one share run one after the other; the share operations record what
//   they are about to do first (operation_record.h), for the service's start after a kill;
// - each database step fetches CServiceConfig::Instance().GetDatabasePath() afresh and calls one
//   database:: function (its own connection and transaction);
// - each ZFS or NFS step goes through a commander made for it, whose construction starts the
//   agent at "/opt/kavor/tpx/..." and whose destruction ends it;
// - no step is undone when a later one fails;
// - failures are exc::runtime_exc_t with the texts given here; those of the agents and the
//   database pass through unchanged;
// - log lines go to the service's section "tpx", as information lines unless said otherwise.
//
// Share: `dataset` is the central server's name of the share (its key), `zfsDataset` the ZFS
// dataset that holds it (the same name at creation, a clone after a restore). Snapshot rows
// keep both: dataset = the share, zfsDataset = where the snapshot lives in ZFS.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "CommonLib/text/date_time.h"
#include "CommonLib/text/guid.h"
#include "service/database/dataset_info.h"
#include "service/database/hqs_certificate.h"
#include "service/database/session_info.h"
#include "service/database/share_info.h"
#include "service/database/snapshot_info.h"

namespace storage {

// The current time; tests pass a fixed one where a rule depends on it.
using now_function_t = std::function<util::CDateTime()>;

// Called with the database path just before each database step of the operations below (none
// by default): tests take a lock on the database there, so that the step meets a real refusal.
using database_step_hook_t = std::function<void(const std::string& path)>;
void SetDatabaseStepHook(database_step_hook_t hook);

// How long a send waits between two polls of its session: 1000 ms unless a test shortens it (its
// tables run a send at every failing step).
void SetSendPollInterval(int32_t milliseconds);

namespace detail {
// The database path of one database step (CServiceConfig's), after the hook above has run.
std::string database_step_path();

// The start's completions of the records of a send and of a loop backup (operation_record.h).
// A send cut before it ended: when the target holds `sent` (the incremental snapshot, else the
// base) now and did not when the send began (`held` false), the Send session is stored as
// succeeded from `started` unless one is, and the target's rows are written; then every share
// over the target is served again at its mount point (the first failure passes on).
void settle_cut_send(const std::string& sourceDataset, const std::string& targetDataset,
                     const std::string& baseSnapshot, const std::string& incrementalSnapshot, bool held,
                     const util::CDateTime& started);
// A loop backup cut before it was answered: the target it made (`made`) goes with its snapshots
// and rows, and the share's `snapshot` (when given) is NotSync again, so that the repeat, which
// names a new target at the same path, sends it. "The loop backup %1 could not be undone: %2".
void undo_cut_loop_backup(const std::string& dataset, const std::string& targetDataset, bool made,
                          const std::string& snapshot);
}  // namespace detail

// ---- Shares and datasets ------------------------------------------------------------------

// Creates (or, with doNotThrowIfExist, rewrites) a share: verifies a non-empty policyText
// (SPolicyInfo::FromXml, "Verifying the specified policy format: %1"), creates the dataset
// when the Datasets table has no row of zfsDataset (CreateDatasetForShare), or else unexports
// the row's old mount point and applies the changes (UpdateDataset), stores the share
// (compression "off" and deduplication false when not given, host = clientHosts joined with
// ",") and exports the mount point to clientHosts (CreateNfsShare). An existing share keeps its
// shareId; its row's mount point follows the dataset's and its hosts are clientHosts (the row
// names the export); made again by its name it stays on the dataset its row names (its clone
// after a restore). Fails with "Share %1 already exists" when the share exists and
// doNotThrowIfExist is false, and refuses before anything changes an unsafe mount point (given as
// "mountPoint" or the default, see CheckMountPoint), another share's dataset or clone
// (CheckDatasetIsFree) and a mount point another share or dataset holds, lies in or under
// (CheckMountPointIsFree, whose claim it holds to its end). A failure of the row or the export names its step
// ("Failed to record share %1", "Failed to export the mount point %1 of share %2"); a new share then goes
// again with its export, its row and the dataset this call made, so that the call can be repeated. Returns
// the record written.
SShareInfo CreateShare(const std::string& shareDataset, const std::string& zfsDataset,
                       const std::vector<std::string>& clientHosts,
                       const boost::optional<std::string>& compression,
                       const boost::optional<bool>& deduplication,
                       const boost::optional<std::string>& mountPoint, const std::string& policyText,
                       bool isEnabled, bool doNotThrowIfExist);

// Creates the ZFS dataset unless the Datasets table has its row ("Created dataset %1"; a
// failure gets the trace line "Failed to create dataset %1"), sets the given compression and
// deduplication, sets the mount point (given, else "/" + dataset; type "zfs"), mounts it when
// ZFS says it is not mounted (permanent false) and stores the Datasets row read back from ZFS.
// "Dataset %1 does not exist" when ZFS gives no record; a failed mount gets the trace line
// "Failed to mount dataset %1 at %2", a failed row "Failed to record dataset %1". A dataset this
// call made is destroyed again when a later step fails. One ZFS agent for the steps.
SDatasetInfo CreateDatasetForShare(const std::string& dataset,
                                   const boost::optional<std::string>& compression,
                                   const boost::optional<bool>& deduplication,
                                   const boost::optional<std::string>& mountPoint);

// With a mount point, first unexports the old mount point (and the one the Datasets row named, left
// by a move whose export failed; "Failed to unexport the old mount point %1 of share %2"). Then
// changes the share's dataset (UpdateStoredDataset of its zfsDataset); when a mount point is
// given, exports it to the share's hosts (also when nothing moved) and writes it into the share's
// row when it changed ("Failed to export the new mount point %1 of share %2", "Failed to record
// the new mount point %1 of share %2"; a second call with the same mount point completes an
// unfinished move). An unexport or a change of the dataset that fails (a move goes back) leaves
// the share served at its old mount point again, read back from the running export table. Then its
// compression and deduplication where given, its policy text (verified when not empty; stored also when
// empty) and enabled flag, written with database::UpdateShare. "Share %1 does not exist"; an unsafe mount
// point is refused before anything changes.
SShareInfo UpdateSharePolicy(const std::string& dataset, const boost::optional<std::string>& compression,
                             const boost::optional<bool>& deduplication,
                             const boost::optional<std::string>& mountPoint, const std::string& policyText,
                             bool isEnabled);

// UpdateDataset on the stored row; returns the row as it was before. "Dataset %1 does not exist
// in the store".
SDatasetInfo UpdateStoredDataset(const std::string& dataset, const boost::optional<std::string>& compression,
                                 const boost::optional<bool>& deduplication,
                                 const boost::optional<std::string>& mountPoint);

// Applies the given settings in ZFS (a mount point only when it differs from the row's, byte
// for byte; then mounted when not mounted) and rewrites the Datasets row from ZFS. "Zfs dataset
// %1 does not exist", "Dataset %1 does not exist". One ZFS agent.
void UpdateDataset(const SDatasetInfo& dataset, const boost::optional<std::string>& compression,
                   const boost::optional<bool>& deduplication,
                   const boost::optional<std::string>& mountPoint);

// Removes the share of `dataset` (DeleteShare) and returns it as loaded. None: with doNotThrow
// an empty record (null GUID, empty texts, false flags) and nothing else, no agent started;
// else "Share %1 does not exist".
SShareInfo RemoveShare(const std::string& dataset, bool withBackups, bool doNotThrow);
// The same by id; "Share id=%1 does not exist".
SShareInfo RemoveShareById(const guid::guid_t& shareId, bool withBackups, bool doNotThrow);

// The share's export goes ("Failed to unexport the mount point %1 of share %2"), then with
// backups every dataset that belongs to it by the rows (its zfsDataset, those it was on before a
// restore, its clones, and the clones of its name that ZFS lists without a row; none that another
// share's row names; "Failed to list the datasets of share %1"), in the order they can go (the one
// mounted on top first, a clone before the dataset it was cloned from), each as RemoveDataset does
// ("Failed to remove the dataset %1 of share %2"), then its row: a call that failed on the way is
// completed by the next.
void DeleteShare(const SShareInfo& share, bool withBackups);

// DeleteShare with backups of every share, in the order loaded (each export before its dataset);
// stops at the first failure, and a repeat completes it. Returns the shares loaded for removal.
std::vector<SShareInfo> RemoveAllShares();

// Destroys the dataset's snapshots (every one ZFS lists, with a row or without), unmounts and
// destroys the dataset in ZFS, each row going just before its destroy and written again when the
// destroy fails while ZFS keeps what it names (the rows of the snapshots that live in the dataset,
// the snapshots taken in a clone after a restore; then its Datasets row), then the snapshot rows
// that name it as dataset; returns the Datasets row. A snapshot or a dataset that ZFS does not
// have (any more: a destroy whose reply was lost) counts as removed. "Dataset %1 does not exist"
// without a row. One ZFS agent, and one more to look after a destroy that failed.
SDatasetInfo RemoveDataset(const std::string& dataset);

// Exports `path` to each host with no options of its own ("Created nfs share %1, client hosts
// %2"). An empty host text would export to every host: it is dropped, with a warning, so an
// export of only empty hosts goes to no one. One NFS agent.
void CreateNfsShare(const std::string& path, const std::vector<std::string>& clientHosts);
// Unexports `path` ("Removed nfs share %1"). One NFS agent.
void RemoveNfsShare(const std::string& path);

// Refuses a mount point or target path that would not make a sound export line, or that ZFS
// and exportfs would resolve to another path than the text kept in the rows: not absolute, not
// in normal form (an empty, "." or ".." component, or a "/" at the end; "/" itself is taken), or
// holding a '"' or a byte outside 32 to 126. exc::runtime_exc_t "%1 [%2] is not valid: it must
// be an absolute path in normal form (no empty, \".\" or \"..\" component, no \"/\" at its end)
// of printable characters without '\"'" with the argument's name (`argument`) and the path.
// A path that passes that but holds a '\' (an octal escape to exportfs, so another folder
// exported): "%1 [%2] is not valid: it holds a '\', which exportfs would read as an octal escape
// and so export another folder". One of more than 1024 bytes, which exportfs would refuse only
// after the dataset and the rows were made: "%1 is too long: an export takes at most 1024 bytes,
// it has %2" (the argument's name, the length).
void CheckMountPoint(const std::string& mountPoint, const std::string& argument);
// "/" + dataset, the mount point of a dataset given none, checked as "Mount point of dataset %1".
std::string DefaultMountPoint(const std::string& dataset);

// Lookups.
std::vector<SShareInfo> GetShares();
SShareInfo GetShare(const std::string& dataset);       // "Share %1 does not exist"
SShareInfo GetShareById(const guid::guid_t& shareId);  // "Share id=%1 does not exist"
// With an empty sessionType every type, else the type stored as exactly that text.
std::vector<SSessionInfo> GetSessions(const std::string& sourceDataset, uint64_t afterSequenceNumber,
                                      const std::string& sessionType);
boost::optional<SSessionInfo> GetSession(uint64_t sequenceNumber);
std::vector<SHqsCertificate> GetCertificates();
boost::optional<SHqsCertificate> GetLastCertificate();

// ---- Backups and retention ----------------------------------------------------------------

// Takes the snapshot zfsDataset@snapshot. "Dataset %1 does not exist" without a Datasets row of
// zfsDataset (nothing recorded). A Backup session is stored whether ZFS took the snapshot or not
// (a failure: isSucceeded false, its text, the error line "Failed to create snapshot %1@%2");
// then the new snapshot is looked up ("Snapshot %1 does not exist", or the agent's failure for a
// snapshot that was not taken) and stored NotSync with dataset = shareDataset. `snapshotInfo`
// receives that row with its sequence number. Returns the session as stored. One ZFS agent. A
// snapshot ZFS took although its step failed is recorded; one that the call took and could not
// record is destroyed again (its session, when stored, updated to failed; "The snapshot %1@%2 was
// taken but could not be removed again: %3" when that fails), and one there without a row when
// ZFS refuses the name ("dataset already exists") is recorded.
SSessionInfo CreateSnapshot(const std::string& shareDataset, const std::string& zfsDataset,
                            const std::string& snapshot, boost::optional<SSnapshotInfo>& snapshotInfo,
                            const now_function_t& now = util::CDateTime::Now);

// Deletes the row and destroys the snapshot where the row says it lives (its zfsDataset); a
// destroy that fails while ZFS keeps the snapshot writes the row again, with its number. Returns
// the row as loaded. A snapshot that ZFS does not have counts as removed. "Snapshot %1,
// share %2 does not exist". One ZFS agent.
SSnapshotInfo RemoveSnapshot(const std::string& dataset, const std::string& snapshot);

// "Snapshot %1, share %2 does not exist".
SSnapshotInfo GetSnapshot(const std::string& dataset, const std::string& snapshot);

// The share's rows numbered above afterSequenceNumber, by number (descending with orderDesc), at
// most `limit` when it is above 0. "Dataset %1 does not exist" without a Datasets row of
// zfsDataset.
std::vector<SSnapshotInfo> GetSnapshots(const std::string& shareDataset, const std::string& zfsDataset,
                                        uint64_t afterSequenceNumber, bool orderDesc, int32_t limit);

// Retention: of the share's snapshots (oldest created first) the newest retentionCount always
// stay; the older ones go, from the oldest, while they are more than retentionDays whole days
// old at `now`; the first younger one ends the walk. A row dated after `now` is skipped with a
// warning. A removal that fails gives the row status FailedToRemove, an error line, and the walk
// goes on; a snapshot that ZFS does not have counts as removed. ZFS is addressed where each row's snapshot
// lives (its zfsDataset). "RemoveBackups: share %1 does not exist". One ZFS agent per removal.
void RemoveBackups(const std::string& dataset, uint64_t retentionCount, uint64_t retentionDays,
                   const now_function_t& now = util::CDateTime::Now);

// ---- Restore, clone and send --------------------------------------------------------------

// Clones the share's snapshot (from the row's zfsDataset) into dataset + ":_:" + snapshot,
// mounted at mountPoint (empty: "/" + the clone's name), and stores and returns its Datasets
// row. "Snapshot %1, share %2 does not exist", "Couldn't get info for dataset %1". A clone made
// by a call that then fails is destroyed again (it would hold the snapshot), also one ZFS made
// although the clone's own step failed; when that fails too,
// the failure gets the trace line "The clone %1 was made but could not be removed again: %2".
// One ZFS agent, and one more for such a removal.
SDatasetInfo CloneSnapshotToDataset(const std::string& dataset, const std::string& snapshot,
                                    const std::string& mountPoint);

// Restores the share from its snapshot: unexports it, clones the snapshot to the share's mount
// point, points the share at the clone and exports it to the share's hosts. A failure of those
// steps is recorded in the Restore session (isSucceeded false, its text, the error line "Failed
// to restore from snapshot %1@%2"), not thrown; the session is stored either way and returned.
// After such a failure the share's mount point is exported again to its hosts, and a clone made
// that the share does not point at is destroyed with its row; what of this fails is added to the
// session's text ("The clone %1 was made but could not be removed again: %2", "The share's mount
// point %1 could not be exported again: %2"). A clone of the snapshot that the share does not
// use, left by an earlier restore, is destroyed first ("The clone %1 left by an earlier restore
// could not be removed: %2" when it cannot be).
// Thrown before anything changes: "Share %1 does not exist", "Share %1: mount point is not
// specified", "Dataset %1 does not exist".
SSessionInfo RestoreFromSnapshot(const std::string& dataset, const std::string& snapshot);

// Starts a ZFS send session (full: baseSnapshot alone; incremental: from baseSnapshot to
// incrementalSnapshot) and polls it every 1000 ms until it ends; then stores the Send session
// with the byte counts, the target's Datasets row and the received snapshot's row (NotSync; not
// a second one when the row is there). "Couldn't find session %1 in zfs", "Session %1 is in
// unknown state: %2" (nothing recorded), "Couldn't get info for dataset %1", "Snapshot %1 does
// not exist", "Session %1 finished in 'Failed' state: <the session's error>" (before the target's
// rows when the snapshot did not reach the target). A target that holds the sent snapshot from a
// succeeded Send session stored for it counts as done: its rows are completed and that session is
// returned, without a send. A call that fails once the send was started waits for the agent's
// session to end and records what arrived (logged when that fails). Each share over the target
// is unexported before the send ("Failed to unexport the mount point %1 of share %2 before the
// receive") and served again after it, failed or not (mounted, and exported where the running
// table lacks it); a failure of that fails a send that succeeded ("Failed to serve the shares of
// dataset %1 again after the receive"). One ZFS agent for the whole wait.
SSessionInfo SendSnapshotAndWait(const std::string& sourceDataset, const std::string& targetDataset,
                                 const std::string& baseSnapshot, const std::string& incrementalSnapshot,
                                 bool forceRecv);

// Sends the source's NotSync snapshot modified last: incremental (forceRecv false) from the
// source's Synchronized snapshot modified last when the target holds that snapshot in ZFS, else
// full (forceRecv true): the source has none yet, or it went to another target ("Target dataset
// %1 does not hold the previous snapshot %2"). One ZFS agent for the check and the send. Its row
// becomes Synchronized or, on any failure of the send, Failed (logged, not thrown; the failure's
// text goes to `failure` when given). Returns that row; none when nothing is NotSync ("Nothing to
// send from source dataset %1 to target dataset %2"). "Source dataset %1 does not exist",
// "Target dataset %1 does not exist".
boost::optional<SSnapshotInfo> SendSnapshot(const std::string& sourceDataset,
                                            const std::string& targetDataset, std::string* failure = nullptr);

// The CreateTemporaryShare method: a full send of the source's snapshot into the new dataset
// (SendSnapshotAndWait, whose session goes to `session`), then CreateShare on it with the default
// mount point, no policy, enabled, refused when it exists. Refused before the send: a name with a
// control byte (CheckName, "dataset", "sourceSnapshot"), a host as CheckClientHosts refuses it,
// the default mount point as DefaultMountPoint refuses it, "Share %1 already exists". A failure after the
// send made the dataset removes it again with its snapshots and rows ("The dataset %1 was made
// but could not be removed again: %2" when that fails), so that the call can be repeated; a
// dataset that was there before the call stays, and the repeat finds its send done.
SShareInfo CreateTemporaryShare(const std::string& dataset, const std::string& sourceDataset,
                                const std::string& sourceSnapshot,
                                const std::vector<std::string>& clientHosts,
                                const boost::optional<std::string>& compression, bool deduplication,
                                boost::optional<SSessionInfo>& session);

// The BackupShareToLoop method: the target dataset made at targetPath (CheckMountPoint and
// CheckMountPointIsFree as "targetPath", CreateDatasetForShare), then SendSnapshot from the share's dataset
// into it. Returns the sent snapshot's row (Synchronized); none when nothing was to send. A send that failed
// fails the call with its text: the target, when this call made it, goes again with its snapshots and rows,
// and the snapshot is NotSync again so that the repeat sends it ("The loop backup %1 could not be undone: %2"
// when that fails). The repeat of a loop backup that was done and not answered (its reply lost,
// its call killed after its last step), with the new target name the handler gives it (or the
// same one), finds the earlier target at targetPath (a loop target of this share that no share
// uses, holding the share's snapshot sent last) while nothing waits to be sent, and answers that
// snapshot.
boost::optional<SSnapshotInfo> BackupShareToLoop(const std::string& dataset, const std::string& targetDataset,
                                                 const std::string& targetPath);

}  // namespace storage
