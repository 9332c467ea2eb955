#include "service/storage/storage_manager.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/process_basics.h"
#include "CommonLib/text/string_ops.h"
#include "CommonLib/text/string_split.h"
#include "scheduler/policy_info.h"
#include "service/commanders/nfs_commander.h"
#include "service/commanders/zfs_commander.h"
#include "service/config/service_config.h"
#include "service/database/datasets_table.h"
#include "service/database/hqs_tables.h"
#include "service/database/session_table.h"
#include "service/database/shares_table.h"
#include "service/database/snapshots_table.h"
#include "service/storage/operation_record.h"
#include "service/storage/share_lock.h"
#include "service/storage/storage_checks.h"
#include "service/tpx_section.h"

namespace storage {
namespace {

using commanders::nfs::CNfsCommander;
using commanders::zfs::CZfsCommander;
using commanders::zfs::EZfsMountpointType;
using commanders::zfs::EZfsSessionStatus;
using commanders::zfs::SZfsDatasetInfo;

const char* const kCloneSeparator = ":_:";
std::atomic<int32_t> send_poll_ms{1000};
const int64_t kSecondsPerDay = 86400;

logging::log_section_t& log() {
    return service::tpx_section();
}

std::mutex& database_step_hook_mutex() {
    static std::mutex mutex;
    return mutex;
}

database_step_hook_t& database_step_hook() {
    static database_step_hook_t hook;
    return hook;
}

std::string db() {
    return detail::database_step_path();
}

const std::string& zfs_mountpoint_type() {
    static const std::string type = commanders::zfs::ZfsMountpointTypeToString(EZfsMountpointType::Zfs);
    return type;
}

void verify_policy(const std::string& policyText) {
    log().message("Verifying the specified policy format: %1", policyText);
    SPolicyInfo::FromXml(policyText);
}

std::string join_hosts(const std::vector<std::string>& clientHosts) {
    return util::str_join(clientHosts, ",");
}

// The client hosts of a share's row, as join_hosts stored them.
std::vector<std::string> split_hosts(const std::string& host) {
    std::vector<std::string> hosts;
    util::str_split_nocase(host, ",", hosts);
    return hosts;
}

SDatasetInfo read_dataset_record(CZfsCommander& zfs, const std::string& dataset, const char* missing) {
    const boost::optional<SZfsDatasetInfo> info = zfs.GetDatasetInfo(dataset);
    if (!info) {
        throw exc::runtime_exc_t(missing, dataset);
    }
    return SDatasetInfo(*info);
}

SZfsDatasetInfo read_snapshot_record(CZfsCommander& zfs, const std::string& fullName) {
    const boost::optional<SZfsDatasetInfo> info = zfs.GetDatasetInfo(fullName);
    if (!info || !info->isSnapshot) {
        throw exc::runtime_exc_t("Snapshot %1 does not exist", fullName);
    }
    return *info;
}

// exportfs refuses a path of more than 1024 bytes ("path name ... too long"), and zfs-fuse
// cannot unmount one it mounted there: refused before anything is made.
const std::string::size_type kMaxExportPath = 1024;

void store_or_update_dataset(const SDatasetInfo& record) {
    if (database::IsDatasetExist(record.dataset, db())) {
        database::UpdateDataset(record, db());
    } else {
        database::StoreDataset(record, db());
    }
}

}  // namespace

void SetDatabaseStepHook(database_step_hook_t hook) {
    std::lock_guard<std::mutex> lock(database_step_hook_mutex());
    database_step_hook() = std::move(hook);
}

// Fetched at every step: the configuration is the one source of the path.
std::string detail::database_step_path() {
    const std::string path = CServiceConfig::Instance().GetDatabasePath();
    database_step_hook_t hook;
    {
        std::lock_guard<std::mutex> lock(database_step_hook_mutex());
        hook = database_step_hook();
    }
    if (hook) {
        hook(path);
    }
    return path;
}

void SetSendPollInterval(int32_t milliseconds) {
    send_poll_ms.store(milliseconds);
}

// ---- Shares and datasets ------------------------------------------------------------------

void CheckMountPoint(const std::string& mountPoint, const std::string& argument) {
    // Printable, no '"': the path becomes an export line. Normal form: ZFS mounts and exportfs
    // exports the path they resolve, while the rows and every later unexport use the text as it
    // was given, so the two must be the same path.
    bool sound = !mountPoint.empty() && mountPoint[0] == '/';
    for (const char c : mountPoint) {
        const auto byte = static_cast<unsigned char>(c);
        sound = sound && byte >= 32 && byte <= 126 && c != '"';
    }
    if (sound && mountPoint != "/") {
        std::string::size_type begin = 1;
        for (;;) {
            const std::string::size_type end = std::min(mountPoint.find('/', begin), mountPoint.size());
            const std::string component = mountPoint.substr(begin, end - begin);
            sound = sound && !component.empty() && component != "." && component != "..";
            if (end == mountPoint.size()) {
                break;
            }
            begin = end + 1;
        }
    }
    if (!sound) {
        throw exc::runtime_exc_t(
            "%1 [%2] is not valid: it must be an absolute path in normal form (no empty, \".\" or \"..\" "
            "component, no \"/\" at its end) of printable characters without '\"'",
            argument, mountPoint);
    }
    // exportfs reads "\ooo" as an octal escape while ZFS mounts the text as it is: "<T>/a\101"
    // would export "<T>/aA", "\057.." climb out of the folder. Refused rather than encoded.
    if (mountPoint.find('\\') != std::string::npos) {
        throw exc::runtime_exc_t(
            "%1 [%2] is not valid: it holds a '\\', which exportfs would read as an octal escape and so "
            "export another folder",
            argument, mountPoint);
    }
    if (mountPoint.size() > kMaxExportPath) {
        throw exc::runtime_exc_t("%1 is too long: an export takes at most %2 bytes, it has %3", argument,
                                 static_cast<uint64_t>(kMaxExportPath),
                                 static_cast<uint64_t>(mountPoint.size()));
    }
}

std::string DefaultMountPoint(const std::string& dataset) {
    const std::string path = "/" + dataset;
    CheckMountPoint(path, "Mount point of dataset " + dataset);
    return path;
}

namespace {

// Destroys a dataset that a failed call made and that no row names yet, with its Datasets row
// when one was written: a retry would else meet "dataset already exists". Gives the failure's
// text, empty when the dataset is gone; a fresh agent, since the step that failed may have left
// the call's own out of step.
std::string discard_dataset(const std::string& dataset, const char* what) {
    try {
        {
            CZfsCommander zfs;
            // zfs-fuse refuses to destroy a mounted dataset ("dataset is busy"). Its record may
            // say mounted where ZFS says not (a mount point longer than it handles): the
            // destruction then tells.
            const boost::optional<SZfsDatasetInfo> info = zfs.GetDatasetInfo(dataset);
            if (info && info->isMounted && info->mountpoint) {
                try {
                    zfs.UnmountDataset(dataset, info->mountpoint->path);
                } catch (const std::exception& e) {
                    log().warning("Failed to unmount the unused %1 %2: %3", std::string(what), dataset,
                                  std::string(e.what()));
                }
            }
            zfs.RemoveDataset(dataset);
        }
        if (database::IsDatasetExist(dataset, db())) {
            database::DeleteDataset(dataset, db());
        }
        log().message("Removed the unused %1 %2", std::string(what), dataset);
        return "";
    } catch (const std::exception& e) {
        log().error_with_exception("Failed to remove the unused %1 %2", std::string(what), dataset, e);
        return e.what();
    }
}

// Unexports each of a share's earlier mount points; the one that fails is named.
void unexport_old_mount_points(const std::vector<std::string>& points, const std::string& shareDataset) {
    for (const std::string& point : points) {
        try {
            RemoveNfsShare(point);
        } catch (const std::exception& e) {
            exc::rethrow_with_trace("Failed to unexport the old mount point %1 of share %2", point,
                                    shareDataset, e);
        }
    }
}

// Whether ZFS has `dataset` now; asked on a fresh agent, as after a failed step.
bool dataset_is_there(const std::string& dataset) {
    try {
        CZfsCommander zfs;
        for (const SZfsDatasetInfo& listed : zfs.ListDatasets()) {
            if (!listed.isSnapshot && listed.name == dataset) {
                return true;
            }
        }
    } catch (const std::exception& e) {
        log().error_with_exception("Failed to list the datasets", e);
    }
    return false;
}

// Whether ZFS holds the snapshot `snapshot` of `dataset` (a dataset that does not exist holds none).
bool holds_snapshot(CZfsCommander& zfs, const std::string& dataset, const std::string& snapshot) {
    const std::vector<std::string> names = zfs.ListSnapshots(dataset);
    return std::find(names.begin(), names.end(), dataset + "@" + snapshot) != names.end();
}

// Whether ZFS has the file system `dataset`: the agent opens it by its name and says "Cannot find
// ZFS dataset [<name>]" when there is none. Any other failure to ask passes on: a step that counts
// its work as done must know that it is.
boost::optional<SZfsDatasetInfo> zfs_file_system(CZfsCommander& zfs, const std::string& dataset) {
    try {
        boost::optional<SZfsDatasetInfo> info = zfs.GetDatasetInfo(dataset);
        return info && !info->isSnapshot ? info : boost::none;
    } catch (const std::exception& e) {
        if (std::string(e.what()).find("Cannot find ZFS dataset [" + dataset + "]") != std::string::npos) {
            return boost::none;
        }
        throw;
    }
}

bool zfs_lists_dataset(CZfsCommander& zfs, const std::string& dataset) {
    return zfs_file_system(zfs, dataset).has_value();
}

// After a removal step failed: whether a fresh agent finds `what` gone, that is the step did its
// work before its reply was lost, or an earlier call did it before it failed at a later step.
// False when ZFS cannot be asked.
bool gone_after_failure(const std::function<bool(CZfsCommander&)>& there, const std::string& what) {
    try {
        CZfsCommander zfs;
        return !there(zfs);
    } catch (const std::exception& e) {
        log().error_with_exception("Failed to ask ZFS whether %1 is still there", what, e);
        return false;
    }
}

// Destroys the snapshot; one that ZFS does not have (any more) counts as removed, so that a row
// left by a call that failed after its ZFS step can be removed by the repeat.
void remove_snapshot_in_zfs(CZfsCommander& zfs, const std::string& dataset, const std::string& snapshot) {
    try {
        zfs.RemoveSnapshot(dataset, snapshot);
    } catch (const std::exception& e) {
        const std::string full = dataset + "@" + snapshot;
        if (!gone_after_failure(
                [&](CZfsCommander& fresh) { return holds_snapshot(fresh, dataset, snapshot); }, full)) {
            throw;
        }
        log().warning("Snapshot %1 is not in ZFS: counted as removed (%2)", full, std::string(e.what()));
    }
}

// Unmounts the dataset; one that is not mounted there counts as unmounted.
void unmount_dataset_in_zfs(CZfsCommander& zfs, const std::string& dataset, const std::string& mountPoint) {
    try {
        zfs.UnmountDataset(dataset, mountPoint);
        log().message("Unmounted dataset %1, path %2", dataset, mountPoint);
    } catch (const std::exception& e) {
        // zfs-fuse may still list a clone as mounted that is gone from the mount table ("not
        // currently mounted"): nothing is left to unmount, and the destroy below fails if the
        // dataset is still in use. An earlier call may have unmounted it before it failed.
        if (std::string(e.what()).find("not currently mounted") == std::string::npos) {
            throw;
        }
        log().warning("Dataset %1 was not mounted at %2: %3", dataset, mountPoint, std::string(e.what()));
    }
}

// Destroys the (unmounted) dataset; one that ZFS does not have (any more) counts as removed.
void destroy_dataset_in_zfs(CZfsCommander& zfs, const std::string& dataset) {
    try {
        zfs.RemoveDataset(dataset);
    } catch (const std::exception& e) {
        if (!gone_after_failure([&](CZfsCommander& fresh) { return zfs_lists_dataset(fresh, dataset); },
                                dataset)) {
            throw;
        }
        log().warning("Dataset %1 is not in ZFS: counted as removed (%2)", dataset, std::string(e.what()));
    }
}

// Runs `destroy` after `forget` deleted the rows of what it destroys, so that no row names what
// ZFS lacks, also when the call fails after the destroy (a full disk, a lost reply). A destroy that
// fails while ZFS keeps what it was to destroy has `restore` put the rows back; when that fails
// too, the failure says so (the repeat of the removal destroys what no row names).
void destroy_after_its_rows(const std::string& what, const std::function<void()>& forget,
                            const std::function<void()>& destroy, const std::function<void()>& restore) {
    forget();
    try {
        destroy();
    } catch (const std::exception& e) {
        std::string left;
        try {
            restore();
        } catch (const std::exception& again) {
            log().error_with_exception("Failed to record %1 again after its destroy failed", what, again);
            left = again.what();
        }
        if (!left.empty()) {
            exc::rethrow_with_trace("%1 is in ZFS without its row, which could not be written again: %2",
                                    what, left, e);
        }
        throw;
    }
}

// Destroys the snapshot of `zfsDataset` after its row (`row`, when it has one) went: see
// destroy_after_its_rows. A snapshot ZFS no longer has counts as removed (remove_snapshot_in_zfs).
void remove_snapshot_and_row(CZfsCommander& zfs, const std::string& zfsDataset, const std::string& snapshot,
                             const boost::optional<SSnapshotInfo>& row) {
    destroy_after_its_rows(
        "the snapshot " + zfsDataset + "@" + snapshot,
        [&] {
            if (row) {
                database::DeleteSnapshot(*row, db());
            }
        },
        [&] { remove_snapshot_in_zfs(zfs, zfsDataset, snapshot); },
        [&] {
            if (row) {
                database::StoreSnapshotAgain(*row, db());
            }
        });
}

// Removes the dataset with its snapshots from ZFS and their rows from the tables, each row just
// before its destroy (destroy_after_its_rows). `row` is its Datasets row (none when it has lost
// it; its mount point is then read from ZFS), `snapshots` every Snapshots row, read before. A
// dataset that ZFS no longer has (an earlier call destroyed it) leaves only its rows to go. Rows
// are written only where there is one to delete.
void remove_dataset_and_rows(const std::string& dataset, const boost::optional<SDatasetInfo>& row,
                             const std::vector<SSnapshotInfo>& snapshots) {
    // After a restore a clone's rows carry the share's name as dataset and the clone as
    // zfsDataset: they are found by where they live.
    std::map<std::string, SSnapshotInfo> living;
    bool named_elsewhere = false;  // rows that name the dataset as their share and live elsewhere
    for (const SSnapshotInfo& snapshot : snapshots) {
        if (snapshot.zfsDataset == dataset) {
            living.emplace(snapshot.snapshot, snapshot);
        } else if (snapshot.dataset == dataset) {
            named_elsewhere = true;
        }
    }
    {
        CZfsCommander zfs;
        // ZFS as it is now. Every snapshot ZFS lists goes, also one without a row (a backup that
        // could not be recorded): the dataset could not be destroyed else.
        const boost::optional<SZfsDatasetInfo> there = zfs_file_system(zfs, dataset);
        if (there) {
            for (const std::string& full : zfs.ListSnapshots(dataset)) {
                const std::string snapshot = full.substr(full.find('@') + 1);
                const auto found = living.find(snapshot);
                remove_snapshot_and_row(
                    zfs, dataset, snapshot,
                    found == living.end() ? boost::none : boost::optional<SSnapshotInfo>(found->second));
                if (found != living.end()) {
                    living.erase(found);
                }
                log().message("Removed snapshot %1 for dataset %2", snapshot, dataset);
            }
            std::string mountPoint = row ? row->mountPoint : "";
            if (!row && there->mountpoint) {
                mountPoint = there->mountpoint->path;
            }
            unmount_dataset_in_zfs(zfs, dataset, mountPoint);
            destroy_after_its_rows(
                "the dataset " + dataset,
                [&] {
                    // With the rows of snapshots that ZFS no longer has (an earlier call destroyed
                    // them).
                    if (!living.empty()) {
                        database::DeleteSnapshotsByZfsDataset(dataset, db());
                    }
                    if (row) {
                        database::DeleteDataset(dataset, db());
                    }
                },
                [&] { destroy_dataset_in_zfs(zfs, dataset); },
                [&] {
                    if (row) {
                        database::StoreDataset(*row, db());
                    }
                });
            log().message("Removed dataset %1", dataset);
        } else {
            log().warning("Dataset %1 is not in ZFS: its rows go", dataset);
            if (!living.empty()) {
                database::DeleteSnapshotsByZfsDataset(dataset, db());
            }
            if (row) {
                database::DeleteDataset(dataset, db());
            }
        }
    }
    if (named_elsewhere) {
        database::DeleteSnapshots(dataset, db());
    }
    log().message("Delete all snapshots for dataset %1 from database", dataset);
    log().message("Delete dataset %1 from database", dataset);
}

// The export entries of a share's hosts: an empty host text would export to every host, so it is
// dropped with a warning.
std::vector<SNfsClientEntry> client_entries(const std::string& path, const std::vector<std::string>& hosts) {
    std::vector<SNfsClientEntry> entries;
    for (const std::string& host : hosts) {
        if (host.empty()) {
            log().warning("Empty client host dropped from the nfs share %1", path);
            continue;
        }
        entries.push_back(SNfsClientEntry{host, commanders::nfs::GetDefaultNfsClientOptions()});
    }
    return entries;
}

// A ZFS step that unmounts an exported dataset (a move of its mount point and the move back, a
// forced receive) makes zfs-fuse unshare the mount point too, while the rows and /etc/exports
// still name it. The share is served again as its row says: its dataset mounted at its mount
// point, and the export read back from the running table and made again where it went. A dataset
// that is not at the share's mount point is not exported: the folder would be the host's own.
void serve_share_again(const SShareInfo& share) {
    {
        CZfsCommander zfs;
        const boost::optional<SZfsDatasetInfo> info = zfs.GetDatasetInfo(share.zfsDataset);
        if (!info || !info->mountpoint || info->mountpoint->type != EZfsMountpointType::Zfs ||
            info->mountpoint->path != share.mountPoint) {
            throw exc::runtime_exc_t("Dataset %1 of share %2 is not at its mount point %3", share.zfsDataset,
                                     share.dataset, share.mountPoint);
        }
        if (!info->isMounted) {
            zfs.MountDataset(share.zfsDataset, share.mountPoint, false);
            log().message("Mounted dataset %1 again, path: %2", share.zfsDataset, share.mountPoint);
        }
    }
    const std::vector<SNfsClientEntry> entries = client_entries(share.mountPoint, split_hosts(share.host));
    std::set<std::string> hosts;
    for (const SNfsClientEntry& entry : entries) {
        hosts.insert(entry.client);
    }
    CNfsCommander nfs;
    for (const SNfsExportPoint& point : nfs.ListExports()) {
        if (point.path != share.mountPoint) {
            continue;
        }
        std::set<std::string> clients;
        for (const SNfsClientEntry& entry : point.clients) {
            clients.insert(entry.client);
        }
        if (clients == hosts) {
            return;
        }
    }
    nfs.ExportDir(share.mountPoint, entries);
    log().message("Exported the mount point %1 of share %2 again", share.mountPoint, share.dataset);
}

// serve_share_again after a failure, whose own failure is logged: the caller's failure is the one
// the caller sees.
void try_to_serve_share_again(const SShareInfo& share) {
    try {
        serve_share_again(share);
    } catch (const std::exception& e) {
        log().error_with_exception("Failed to serve share %1 at its mount point %2 again", share.dataset,
                                   share.mountPoint, e);
    }
}

}  // namespace

SShareInfo CreateShare(const std::string& shareDataset, const std::string& zfsDatasetAsked,
                       const std::vector<std::string>& clientHosts,
                       const boost::optional<std::string>& compression,
                       const boost::optional<bool>& deduplication,
                       const boost::optional<std::string>& mountPoint, const std::string& policyText,
                       bool isEnabled, bool doNotThrowIfExist) {
    const share_names_guard_t names({shareDataset, zfsDatasetAsked});
    if (!policyText.empty()) {
        verify_policy(policyText);
    }
    CheckName(shareDataset, "dataset");
    if (zfsDatasetAsked != shareDataset) {
        CheckName(zfsDatasetAsked, "zfsDataset");
    }
    CheckClientHosts(clientHosts, "clientHosts");
    if (mountPoint) {
        CheckMountPoint(*mountPoint, "mountPoint");
    }
    const boost::optional<SShareInfo> existing = database::LoadShare(shareDataset, db());
    if (existing && !doNotThrowIfExist) {
        throw exc::runtime_exc_t("Share %1 already exists", shareDataset);
    }
    // A share made again by its name stays on the dataset its row names: after a restore, its
    // clone (the dataset of its name lies below it, unexported).
    const std::string zfsDataset =
        existing && zfsDatasetAsked == shareDataset && share_name_of(existing->zfsDataset) == shareDataset
            ? existing->zfsDataset
            : zfsDatasetAsked;
    // Exported as this share, another share's dataset or clone would take that one's export away.
    CheckDatasetIsFree(zfsDataset, zfsDatasetAsked == shareDataset ? "dataset" : "zfsDataset", shareDataset);
    const boost::optional<SDatasetInfo> row = database::LoadDataset(zfsDataset, db());
    // One folder serves one share: the folder is claimed from its check to this call's rows.
    std::string effective = mountPoint ? *mountPoint : row ? row->mountPoint : DefaultMountPoint(zfsDataset);
    if (effective.empty()) {
        effective = DefaultMountPoint(row->dataset);
    } else if (!mountPoint && row) {
        // The stored mount point would become an export line: refused before its export goes.
        CheckMountPoint(effective, "Mount point of dataset " + row->dataset);
    }
    const mount_point_claim_t claim = CheckMountPointIsFree(
        effective, mountPoint ? "mountPoint" : "Mount point of dataset " + zfsDataset, shareDataset);
    const operation_record_t started(create_share_record(shareDataset, zfsDataset, clientHosts, compression,
                                                         deduplication, mountPoint, policyText, isEnabled,
                                                         existing, row));
    boost::optional<SDatasetInfo> record;
    if (!row) {
        record = CreateDatasetForShare(zfsDataset, compression, deduplication, mountPoint);
    } else {
        // The share's row names its export; after an unfinished move the dataset's row may name
        // another path, which may be exported too.
        std::vector<std::string> old_points;
        if (!row->mountPoint.empty()) {
            old_points.push_back(row->mountPoint);
        }
        if (existing && !existing->mountPoint.empty() && existing->mountPoint != row->mountPoint) {
            old_points.push_back(existing->mountPoint);
        }
        try {
            unexport_old_mount_points(old_points, shareDataset);
            UpdateDataset(*row, compression, deduplication, effective);
        } catch (const std::exception&) {
            // A move of the dataset that failed went back (ZFS unshared the old mount point as
            // it moved the dataset away), or exportfs ran before its step failed: an existing
            // share is served again where its row says.
            if (existing) {
                try_to_serve_share_again(*existing);
            }
            throw;
        }
        record = *row;
        record->mountPoint = effective;
    }
    const std::string host = join_hosts(clientHosts);
    const std::string shareCompression = compression ? *compression : "off";
    const bool shareDeduplication = deduplication ? *deduplication : false;
    SShareInfo share(existing ? existing->shareId : guid::guid_t::Create(), shareDataset, record->dataset,
                     record->mountPoint, host, shareCompression, shareDeduplication, policyText, isEnabled);
    bool stored = false;
    bool exporting = false;
    try {
        try {
            if (existing) {
                database::UpdateShare(share, db());
                // The row names the export: it follows the dataset, as UpdateSharePolicy's move does,
                // and its hosts are those the mount point is exported to below.
                if (existing->mountPoint != share.mountPoint) {
                    database::UpdateShareMountPoint(share.shareId, share.mountPoint, db());
                }
                if (existing->host != share.host) {
                    database::UpdateShareHost(share.shareId, share.host, db());
                }
            } else {
                database::StoreShare(share, db());
                stored = true;
            }
        } catch (const std::exception& e) {
            exc::rethrow_with_trace("Failed to record share %1", shareDataset, e);
        }
        try {
            exporting = true;
            CreateNfsShare(record->mountPoint, clientHosts);
        } catch (const std::exception& e) {
            exc::rethrow_with_trace("Failed to export the mount point %1 of share %2", record->mountPoint,
                                    shareDataset, e);
        }
    } catch (const std::exception& e) {
        // A new share goes again with what this call made for it, so that the same call can be
        // repeated (its row would refuse it: "already exists"); exportfs may have served the path
        // before the step failed. An existing share is completed by the next call instead.
        if (existing) {
            throw;
        }
        std::string left;
        try {
            if (exporting) {
                RemoveNfsShare(record->mountPoint);
            }
            if (stored) {
                database::DeleteShare(share.shareId, db());
            }
        } catch (const std::exception& undo) {
            left = undo.what();
        }
        if (left.empty() && !row) {
            left = discard_dataset(record->dataset, "dataset");
        }
        if (!left.empty()) {
            log().error("The share %1 could not be removed again after its failure: %2", shareDataset, left);
            exc::rethrow_with_trace("The share %1 could not be removed again: %2", shareDataset, left, e);
        }
        log().message("Removed the share %1 again after its failure", shareDataset);
        throw;
    }
    return share;
}

SDatasetInfo CreateDatasetForShare(const std::string& dataset,
                                   const boost::optional<std::string>& compression,
                                   const boost::optional<bool>& deduplication,
                                   const boost::optional<std::string>& mountPoint) {
    const share_names_guard_t names({dataset});
    CheckName(dataset, "dataset");
    if (mountPoint) {
        CheckMountPoint(*mountPoint, "mountPoint");
    }
    const std::string path = mountPoint ? *mountPoint : DefaultMountPoint(dataset);
    const mount_point_claim_t claim =
        CheckMountPointIsFree(path, mountPoint ? "mountPoint" : "Mount point of dataset " + dataset, dataset);
    bool stored = false;
    bool made = false;
    try {
        CZfsCommander zfs;
        stored = database::LoadDataset(dataset, db()).has_value();
        if (!stored) {
            try {
                zfs.CreateDataset(dataset);
            } catch (const std::exception& e) {
                // zfs create makes the dataset before it mounts it, and fails when the mount
                // fails: a dataset there now that was not there before is this call's.
                made = std::string(e.what()).find("dataset already exists") == std::string::npos &&
                       dataset_is_there(dataset);
                exc::rethrow_with_trace("Failed to create dataset %1", dataset, e);
            }
            made = true;
            log().message("Created dataset %1", dataset);
        }
        if (compression) {
            zfs.SetDatasetCompression(dataset, *compression);
            log().message("Set compression %1 for dataset %2", *compression, dataset);
        }
        if (deduplication) {
            zfs.SetDatasetDeduplication(dataset, *deduplication);
            log().message("Set deduplication %1 for dataset %2", util::bool_to_string(*deduplication),
                          dataset);
        }
        log().message("Creating share for dataset: %1, mount point: %2", dataset, path);
        const boost::optional<SZfsDatasetInfo> info = [&] {
            try {
                zfs.SetDatasetMountpoint(dataset, path, zfs_mountpoint_type());
                boost::optional<SZfsDatasetInfo> read = zfs.GetDatasetInfo(dataset);
                if (!read) {
                    throw exc::runtime_exc_t("Dataset %1 does not exist", dataset);
                }
                if (!read->isMounted) {
                    zfs.MountDataset(dataset, path, false);
                }
                return read;
            } catch (const std::exception& e) {
                exc::rethrow_with_trace("Failed to mount dataset %1 at %2", dataset, path, e);
            }
        }();
        log().message("Mounted dataset %1, path: %2", dataset, path);
        const SDatasetInfo record(*info);
        try {
            if (stored) {
                database::UpdateDataset(record, db());
            } else {
                database::StoreDataset(record, db());
            }
        } catch (const std::exception& e) {
            exc::rethrow_with_trace("Failed to record dataset %1", dataset, e);
        }
        return record;
    } catch (const std::exception& e) {
        // A dataset this call made and no row names would refuse every retry of the share.
        if (made) {
            const std::string left = discard_dataset(dataset, "dataset");
            if (!left.empty()) {
                exc::rethrow_with_trace("The dataset %1 was made but could not be removed again: %2", dataset,
                                        left, e);
            }
        }
        throw;
    }
}

namespace {

// ZFS may set a new mountpoint, unmount the dataset and then fail to mount it at the new folder
// (one that holds files, for one): the dataset would stay unmounted while its share is still
// exported at the old folder, where the clients' writes land on the host's own file system. It
// goes back to where it was, mounted if it was; the move's own failure is what the caller sees.
[[noreturn]] void move_dataset_back(CZfsCommander& zfs, const SZfsDatasetInfo& before,
                                    const std::exception& failure) {
    if (!before.mountpoint || before.mountpoint->type != EZfsMountpointType::Zfs) {
        throw;
    }
    const std::string& path = before.mountpoint->path;
    bool restored = false;
    try {
        boost::optional<SZfsDatasetInfo> now = zfs.GetDatasetInfo(before.name);
        const bool at_old_path = now && now->mountpoint && now->mountpoint->type == EZfsMountpointType::Zfs &&
                                 now->mountpoint->path == path;
        if (!at_old_path) {
            zfs.SetDatasetMountpoint(before.name, path, zfs_mountpoint_type());
            now = zfs.GetDatasetInfo(before.name);
            restored = true;
        }
        if (before.isMounted && now && !now->isMounted) {
            zfs.MountDataset(before.name, path, false);
            restored = true;
        }
    } catch (const std::exception& back) {
        exc::rethrow_with_trace("Failed to move dataset %1 back to its mount point %2: %3", before.name, path,
                                std::string(back.what()), failure);
    }
    if (restored) {
        log().message("Dataset %1 is back at its mount point %2", before.name, path);
    }
    throw;
}

}  // namespace

void UpdateDataset(const SDatasetInfo& dataset, const boost::optional<std::string>& compression,
                   const boost::optional<bool>& deduplication,
                   const boost::optional<std::string>& mountPoint) {
    const share_names_guard_t names({dataset.dataset});
    CZfsCommander zfs;
    const boost::optional<SZfsDatasetInfo> before = zfs.GetDatasetInfo(dataset.dataset);
    if (!before) {
        throw exc::runtime_exc_t("Zfs dataset %1 does not exist", dataset.dataset);
    }
    if (compression) {
        log().message("Updating dataset: %1 compression: %2", dataset.dataset, *compression);
        zfs.SetDatasetCompression(dataset.dataset, *compression);
    }
    if (deduplication) {
        log().message("Updating dataset: %1 deduplication: %2", dataset.dataset,
                      util::bool_to_string(*deduplication));
        zfs.SetDatasetDeduplication(dataset.dataset, *deduplication);
    }
    boost::optional<SZfsDatasetInfo> after;
    if (mountPoint && *mountPoint != dataset.mountPoint) {
        log().message("Updating dataset: %1 old mount point: %2, new mount point %3", dataset.dataset,
                      dataset.mountPoint, *mountPoint);
        try {
            zfs.SetDatasetMountpoint(dataset.dataset, *mountPoint, zfs_mountpoint_type());
            after = zfs.GetDatasetInfo(dataset.dataset);
            if (!after) {
                throw exc::runtime_exc_t("Dataset %1 does not exist", dataset.dataset);
            }
            if (!after->isMounted) {
                zfs.MountDataset(dataset.dataset, *mountPoint, false);
            }
        } catch (const std::exception& e) {
            move_dataset_back(zfs, *before, e);
        }
    } else {
        after = zfs.GetDatasetInfo(dataset.dataset);
        if (!after) {
            throw exc::runtime_exc_t("Zfs dataset %1 does not exist", dataset.dataset);
        }
        // A call cut short between setting the mount point and mounting (a killed service) left
        // the dataset unmounted there; its export would name a folder that is not there.
        if (mountPoint && !after->isMounted) {
            zfs.MountDataset(dataset.dataset, *mountPoint, false);
        }
    }
    try {
        database::UpdateDataset(SDatasetInfo(*after), db());
    } catch (const std::exception& e) {
        // The row would name the old mount point while the dataset is at the new one.
        if (mountPoint && *mountPoint != dataset.mountPoint) {
            move_dataset_back(zfs, *before, e);
        }
        throw;
    }
}

SDatasetInfo UpdateStoredDataset(const std::string& dataset, const boost::optional<std::string>& compression,
                                 const boost::optional<bool>& deduplication,
                                 const boost::optional<std::string>& mountPoint) {
    const share_names_guard_t names({dataset});
    const boost::optional<SDatasetInfo> row = database::LoadDataset(dataset, db());
    if (!row) {
        throw exc::runtime_exc_t("Dataset %1 does not exist in the store", dataset);
    }
    UpdateDataset(*row, compression, deduplication, mountPoint);
    return *row;
}

namespace {

// Puts a share whose move failed after its dataset moved back where its row says: the new
// path unexported (exportfs may have served it before its step failed; no row names it), the
// dataset back at the row's mount point, and that exported again to the share's hosts. What of
// this fails is logged: the caller sees the move's own failure, and the next call completes it.
void move_share_back(const SShareInfo& share, const SDatasetInfo& moved, bool exportedNew) {
    try {
        if (exportedNew) {
            RemoveNfsShare(moved.mountPoint);
        }
        UpdateDataset(moved, boost::none, boost::none, share.mountPoint);
        CreateNfsShare(share.mountPoint, split_hosts(share.host));
        log().message("Share %1 is back at its mount point %2", share.dataset, share.mountPoint);
    } catch (const std::exception& e) {
        log().error_with_exception("Failed to move share %1 back to its mount point %2", share.dataset,
                                   share.mountPoint, e);
    }
}

// The mount points a move unexports before the dataset leaves them: the share's row's, when it
// moves, and the one the dataset's row named (`previous`, before this call) when it differs from
// both - the target of a move that failed at its export, which exportfs may serve.
std::vector<std::string> old_mount_points(const SShareInfo& share, const SDatasetInfo& previous,
                                          const std::string& mountPoint) {
    std::vector<std::string> points;
    if (share.mountPoint != mountPoint) {
        points.push_back(share.mountPoint);
    }
    if (!previous.mountPoint.empty() && previous.mountPoint != mountPoint &&
        previous.mountPoint != share.mountPoint) {
        points.push_back(previous.mountPoint);
    }
    return points;
}

// After the dataset moved: exports the new mount point and writes it into the share's row.
void move_share_export(SShareInfo& share, const SDatasetInfo& previous, const std::string& mountPoint) {
    // Each step names itself when it fails; the row is written last, so that a second call with
    // the same mount point finds the move unfinished and completes it. The export is made also
    // when nothing moved: an earlier failure may have left none.
    const bool moves = share.mountPoint != mountPoint && !share.mountPoint.empty();
    SDatasetInfo moved = previous;
    moved.mountPoint = mountPoint;
    bool exportedNew = false;
    try {
        try {
            exportedNew = moves;
            CreateNfsShare(mountPoint, split_hosts(share.host));
        } catch (const std::exception& e) {
            exc::rethrow_with_trace("Failed to export the new mount point %1 of share %2", mountPoint,
                                    share.dataset, e);
        }
        if (mountPoint != share.mountPoint) {
            try {
                database::UpdateShareMountPoint(share.shareId, mountPoint, db());
            } catch (const std::exception& e) {
                exc::rethrow_with_trace("Failed to record the new mount point %1 of share %2", mountPoint,
                                        share.dataset, e);
            }
        }
    } catch (const std::exception&) {
        if (moves) {
            move_share_back(share, moved, exportedNew);
        }
        throw;
    }
    share.mountPoint = mountPoint;
}

}  // namespace

SShareInfo UpdateSharePolicy(const std::string& dataset, const boost::optional<std::string>& compression,
                             const boost::optional<bool>& deduplication,
                             const boost::optional<std::string>& mountPoint, const std::string& policyText,
                             bool isEnabled) {
    const share_names_guard_t names({dataset});
    if (mountPoint) {
        CheckMountPoint(*mountPoint, "mountPoint");
    }
    boost::optional<SShareInfo> share = database::LoadShare(dataset, db());
    if (!share) {
        throw exc::runtime_exc_t("Share %1 does not exist", dataset);
    }
    // Claimed from its check until the share's row names it.
    const mount_point_claim_t claim =
        mountPoint ? CheckMountPointIsFree(*mountPoint, "mountPoint", dataset) : mount_point_claim_t("");
    const operation_record_t started(
        update_share_record(*share, compression, deduplication, mountPoint, policyText, isEnabled));
    if (mountPoint) {
        // The old exports go before the dataset leaves their folders: after it, clients would
        // write onto the host's own file system, and an NFS agent that cannot be started stops
        // the move before anything moved. exportfs may have run when its step failed: the share
        // is served again where it is.
        const boost::optional<SDatasetInfo> row = database::LoadDataset(share->zfsDataset, db());
        if (!row) {
            throw exc::runtime_exc_t("Dataset %1 does not exist in the store", share->zfsDataset);
        }
        try {
            unexport_old_mount_points(old_mount_points(*share, *row, *mountPoint), dataset);
        } catch (const std::exception&) {
            try_to_serve_share_again(*share);
            throw;
        }
    }
    const SDatasetInfo before = [&] {
        try {
            return UpdateStoredDataset(share->zfsDataset, compression, deduplication, mountPoint);
        } catch (const std::exception&) {
            // A move that failed went back (ZFS unshared the old mount point as it moved the
            // dataset away), or never began: the share is served where its row says.
            if (mountPoint) {
                try_to_serve_share_again(*share);
            }
            throw;
        }
    }();
    if (mountPoint) {
        move_share_export(*share, before, *mountPoint);
    }
    if (compression) {
        share->compression = *compression;
    }
    if (deduplication) {
        share->isDeduplication = *deduplication;
    }
    if (!policyText.empty()) {
        verify_policy(policyText);
    }
    log().message("Updating share %1 policy: %2", dataset, policyText);
    share->policyText = policyText;
    log().message("Updating share %1 enable: %2", dataset, util::bool_to_string(isEnabled));
    share->isEnabled = isEnabled;
    database::UpdateShare(*share, db());
    return *share;
}

SShareInfo RemoveShare(const std::string& dataset, bool withBackups, bool doNotThrow) {
    const share_names_guard_t names({dataset});
    log().message("Remove share %1", dataset);
    const boost::optional<SShareInfo> share = database::LoadShare(dataset, db());
    if (!share) {
        if (doNotThrow) {
            return SShareInfo(guid::guid_t(), "", "", "", "", "", false, "", false);
        }
        throw exc::runtime_exc_t("Share %1 does not exist", dataset);
    }
    DeleteShare(*share, withBackups);
    return *share;
}

SShareInfo RemoveShareById(const guid::guid_t& shareId, bool withBackups, bool doNotThrow) {
    log().message("Remove share for shareId %1", shareId);
    // Held by its name, which is known once loaded: loaded again under it.
    const boost::optional<SShareInfo> named = database::LoadShareById(shareId, db());
    const share_names_guard_t names({named ? named->dataset : ""});
    const boost::optional<SShareInfo> share = named ? database::LoadShareById(shareId, db()) : named;
    if (!share) {
        if (doNotThrow) {
            return SShareInfo(guid::guid_t(), "", "", "", "", "", false, "", false);
        }
        throw exc::runtime_exc_t("Share id=%1 does not exist", shareId);
    }
    DeleteShare(*share, withBackups);
    return *share;
}

namespace {

// The ZFS datasets that belong to the share, by the rows, in the order they can go: its dataset
// now, on top of its mount point; then the clones it was on before, the later restore first (each
// was mounted over the one before it); then its own dataset of before its first restore (by its
// name also without a row: a removal killed after its row went) and the other datasets its backups
// live in. A clone goes before the dataset it was cloned from. A dataset that another share's row
// names is not this share's. `listed_clones` are the clones of the share's name that ZFS has: a
// removal killed after a clone's rows went left it without them.
std::vector<std::string> share_datasets(const SShareInfo& share, const std::vector<SSnapshotInfo>& snapshots,
                                        const std::vector<SDatasetInfo>& datasets,
                                        const std::vector<std::string>& listed_clones) {
    const std::string clones = share.dataset + kCloneSeparator;
    const auto is_clone = [&](const std::string& name) {
        return name.compare(0, clones.size(), clones) == 0;
    };
    std::set<std::string> found = {share.zfsDataset, share.dataset};
    found.insert(listed_clones.begin(), listed_clones.end());
    std::map<std::string, std::string> origins;  // a clone's snapshot lives in its origin
    for (const SSnapshotInfo& row : snapshots) {
        if (row.dataset == share.dataset) {
            found.insert(row.zfsDataset);
            origins[clones + row.snapshot] = row.zfsDataset;
        }
    }
    for (const SDatasetInfo& row : datasets) {
        if (row.dataset == share.dataset || is_clone(row.dataset)) {
            found.insert(row.dataset);
        }
    }
    for (const SShareInfo& other : database::LoadShares(db())) {
        if (other.shareId != share.shareId) {
            found.erase(other.zfsDataset);
            found.erase(other.dataset);
        }
    }
    std::vector<std::string> order(found.begin(), found.end());
    // The order of the restores, where two clones or more lie below the share's dataset: a clone
    // "<share>:_:<snapshot>" was made and mounted by the last restore of that snapshot.
    std::map<std::string, uint64_t> restored;
    if (std::count_if(order.begin(), order.end(), [&](const std::string& name) {
            return name != share.zfsDataset && is_clone(name);
        }) > 1) {
        for (const SSessionInfo& session : database::LoadSessionsByType(
                 share.dataset, 0, SessionTypeToString(ESessionType::Restore), db())) {
            uint64_t& last = restored[clones + session.snapshot];
            last = std::max(last, session.seqNumber);
        }
    }
    const auto rank = [&](const std::string& name) -> std::pair<int, uint64_t> {
        if (name == share.zfsDataset) {
            return {0, 0};
        }
        if (is_clone(name)) {
            const auto at = restored.find(name);
            return {1, at == restored.end() ? UINT64_MAX : UINT64_MAX - at->second};
        }
        return {2, 0};
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
    // A clone's origin could not be destroyed before it (its snapshot would be held).
    for (size_t moved = 0; moved < order.size() * order.size(); ++moved) {
        bool changed = false;
        for (size_t i = 0; i < order.size() && !changed; ++i) {
            const auto origin = origins.find(order[i]);
            if (origin == origins.end()) {
                continue;
            }
            const auto at =
                std::find(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(i), origin->second);
            if (at != order.begin() + static_cast<std::ptrdiff_t>(i)) {
                const std::string name = *at;
                order.erase(at);
                order.insert(order.begin() + static_cast<std::ptrdiff_t>(i), name);
                changed = true;
            }
        }
        if (!changed) {
            break;
        }
    }
    return order;
}

}  // namespace

void DeleteShare(const SShareInfo& share, bool withBackups) {
    const share_names_guard_t names({share.dataset, share.zfsDataset});
    const operation_record_t started(delete_share_record(share, withBackups));
    // The export goes first: after the dataset it would serve the host's own folder if its
    // removal failed.
    try {
        RemoveNfsShare(share.mountPoint);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to unexport the mount point %1 of share %2", share.mountPoint,
                                share.dataset, e);
    }
    if (withBackups) {
        // Every dataset of the share goes with its backups, also those it was on before a
        // restore. One whose rows are gone and that ZFS lacks was removed by an earlier call that
        // failed later, which this one completes.
        const std::vector<SSnapshotInfo> snapshots = database::LoadAllSnapshots(db());
        const std::vector<SDatasetInfo> datasets = database::LoadDatasets(db());
        std::vector<std::string> listed_clones;
        try {
            CZfsCommander zfs;
            for (const SZfsDatasetInfo& listed : zfs.ListDatasets()) {
                if (!listed.isSnapshot && listed.name != share.dataset &&
                    share_name_of(listed.name) == share.dataset) {
                    listed_clones.push_back(listed.name);
                }
            }
        } catch (const std::exception& e) {
            exc::rethrow_with_trace("Failed to list the datasets of share %1", share.dataset, e);
        }
        for (const std::string& dataset : share_datasets(share, snapshots, datasets, listed_clones)) {
            log().message("Removing dataset %1", dataset);
            boost::optional<SDatasetInfo> row;
            for (const SDatasetInfo& stored : datasets) {
                if (stored.dataset == dataset) {
                    row = stored;
                }
            }
            try {
                remove_dataset_and_rows(dataset, row, snapshots);
            } catch (const std::exception& e) {
                exc::rethrow_with_trace("Failed to remove the dataset %1 of share %2", dataset, share.dataset,
                                        e);
            }
        }
    }
    database::DeleteShare(share.shareId, db());
    log().message("Delete share %1 from database", share.dataset);
}

std::vector<SShareInfo> RemoveAllShares() {
    log().message("Remove all shares");
    // Held by their names, then loaded again under them: a share made meanwhile is not held.
    std::vector<std::string> names;
    for (const SShareInfo& share : database::LoadShares(db())) {
        names.push_back(share.dataset);
        names.push_back(share.zfsDataset);
    }
    const share_names_guard_t held(names);
    std::vector<SShareInfo> shares;
    for (const SShareInfo& share : database::LoadShares(db())) {
        if (std::find(names.begin(), names.end(), share.dataset) != names.end()) {
            shares.push_back(share);
        }
    }
    // As DeleteShare (which records each removal): the export before the dataset, so that a
    // failure in between leaves no export over the host's own folder, and a repeat completes a
    // share whose dataset went already.
    for (const SShareInfo& share : shares) {
        DeleteShare(share, true);
    }
    return shares;
}

SDatasetInfo RemoveDataset(const std::string& dataset) {
    const share_names_guard_t names({dataset});
    const boost::optional<SDatasetInfo> row = database::LoadDataset(dataset, db());
    if (!row) {
        throw exc::runtime_exc_t("Dataset %1 does not exist", dataset);
    }
    remove_dataset_and_rows(dataset, row, database::LoadAllSnapshots(db()));
    return *row;
}

void CreateNfsShare(const std::string& path, const std::vector<std::string>& clientHosts) {
    const std::vector<SNfsClientEntry> entries = client_entries(path, clientHosts);
    std::vector<std::string> hosts;
    for (const SNfsClientEntry& entry : entries) {
        hosts.push_back(entry.client);
    }
    {
        CNfsCommander nfs;
        nfs.ExportDir(path, entries);
    }
    log().message("Created nfs share %1, client hosts %2", path, util::str_join_comma(hosts, false));
}

void RemoveNfsShare(const std::string& path) {
    {
        CNfsCommander nfs;
        nfs.UnexportDir(path);
    }
    log().message("Removed nfs share %1", path);
}

std::vector<SShareInfo> GetShares() {
    return database::LoadShares(db());
}

SShareInfo GetShare(const std::string& dataset) {
    const boost::optional<SShareInfo> share = database::LoadShare(dataset, db());
    if (!share) {
        throw exc::runtime_exc_t("Share %1 does not exist", dataset);
    }
    return *share;
}

SShareInfo GetShareById(const guid::guid_t& shareId) {
    const boost::optional<SShareInfo> share = database::LoadShareById(shareId, db());
    if (!share) {
        throw exc::runtime_exc_t("Share id=%1 does not exist", shareId);
    }
    return *share;
}

std::vector<SSessionInfo> GetSessions(const std::string& sourceDataset, uint64_t afterSequenceNumber,
                                      const std::string& sessionType) {
    if (sessionType.empty()) {
        return database::LoadSessions(sourceDataset, afterSequenceNumber, db());
    }
    return database::LoadSessionsByType(sourceDataset, afterSequenceNumber, sessionType, db());
}

boost::optional<SSessionInfo> GetSession(uint64_t sequenceNumber) {
    return database::LoadSession(sequenceNumber, db());
}

std::vector<SHqsCertificate> GetCertificates() {
    return database::LoadCertificates(db());
}

boost::optional<SHqsCertificate> GetLastCertificate() {
    return database::LoadLastCertificate(db());
}

// ---- Backups and retention ----------------------------------------------------------------

namespace {

// Whether ZFS holds the snapshot now, asked on a fresh agent (the call's own may be out of step
// after its failed step); false when ZFS cannot be asked.
bool snapshot_is_there(const std::string& dataset, const std::string& snapshot) {
    return !gone_after_failure([&](CZfsCommander& zfs) { return holds_snapshot(zfs, dataset, snapshot); },
                               dataset + "@" + snapshot);
}

// Destroys a snapshot that a failed call took and could not record; the failure's text, empty
// when it is gone.
std::string discard_snapshot(const std::string& dataset, const std::string& snapshot) {
    try {
        CZfsCommander zfs;
        remove_snapshot_in_zfs(zfs, dataset, snapshot);
        log().message("Removed the unrecorded snapshot %1@%2", dataset, snapshot);
        return "";
    } catch (const std::exception& e) {
        log().error_with_exception("Failed to remove the unrecorded snapshot %1@%2", dataset, snapshot, e);
        return e.what();
    }
}

// The answer to the repeat of a backup whose snapshot a row of its share records already (the
// earlier call was killed after ZFS took it, or its reply was lost): that backup's Backup session,
// stored now when the earlier call was cut before it stored its own, so that the backup has one.
SSessionInfo repeated_backup(const SSnapshotInfo& recorded, boost::optional<SSnapshotInfo>& snapshotInfo) {
    boost::optional<SSessionInfo> found;
    for (const SSessionInfo& session : database::LoadSessionsByType(
             recorded.zfsDataset, 0, SessionTypeToString(ESessionType::Backup), db())) {
        if (session.snapshot == recorded.snapshot && session.isSucceeded) {
            found = session;
        }
    }
    if (!found) {
        SSessionInfo session(0, recorded.zfsDataset, "", recorded.snapshot, "", recorded.createdTime,
                             recorded.createdTime, ESessionType::Backup, "", 0, 0, true, true, "");
        database::StoreSession(session, db());
        found = session;
    }
    log().message("Snapshot %1@%2 is the backup of an earlier call: the backup is done, session %3",
                  recorded.zfsDataset, recorded.snapshot, found->seqNumber);
    snapshotInfo = recorded;
    return *found;
}

}  // namespace

SSessionInfo CreateSnapshot(const std::string& shareDataset, const std::string& zfsDataset,
                            const std::string& snapshot, boost::optional<SSnapshotInfo>& snapshotInfo,
                            const now_function_t& now) {
    const share_names_guard_t names({shareDataset, zfsDataset});
    CheckName(snapshot, "snapshot");
    const boost::optional<SDatasetInfo> row = database::LoadDataset(zfsDataset, db());
    if (!row) {
        throw exc::runtime_exc_t("Dataset %1 does not exist", zfsDataset);
    }
    const util::CDateTime time = now();
    SSessionInfo session(0, zfsDataset, "", snapshot, "", time, time, ESessionType::Backup, "", 0, 0, false,
                         false, "");
    CZfsCommander zfs;
    std::exception_ptr failure;
    bool made = false;     // this call took the snapshot
    bool adopted = false;  // an earlier call took it and left it without a row
    try {
        zfs.CreateSnapshot(row->dataset, snapshot);
        made = true;
    } catch (const std::exception& e) {
        const std::string text = e.what();
        if (text.find("dataset already exists") == std::string::npos) {
            // Taken before the step failed (its reply lost): the snapshot is this call's.
            made = snapshot_is_there(row->dataset, snapshot);
        } else if (const boost::optional<SSnapshotInfo> recorded =
                       database::LoadSnapshotByZfsDataset(snapshot, row->dataset, db())) {
            if (recorded->dataset == shareDataset) {
                // The repeat of a backup that was taken (its call killed, or its reply lost): done.
                return repeated_backup(*recorded, snapshotInfo);
            }
        } else {
            // Taken by an earlier call that could neither record it nor remove it again: this
            // one records it, or no row would ever list or prune it.
            log().warning("Snapshot %1@%2 is there without a row: it is recorded now", row->dataset,
                          snapshot);
            adopted = true;
        }
        if (made) {
            log().warning("Snapshot %1@%2 was taken although its step failed: %3", row->dataset, snapshot,
                          text);
        } else if (!adopted) {
            failure = std::current_exception();
            session.errorMessage = text;
            log().error_with_exception("Failed to create snapshot %1@%2", row->dataset, snapshot, e);
        }
    }
    session.isSucceeded = !failure;
    session.isCompleted = true;
    bool stored = false;
    try {
        database::StoreSession(session, db());
        stored = true;
        const SZfsDatasetInfo info = read_snapshot_record(zfs, row->dataset + "@" + snapshot);
        if (failure) {
            // The snapshot was there before this call (a name taken already): it is not this
            // backup, and its row is not written twice.
            std::rethrow_exception(failure);
        }
        SSnapshotInfo record(snapshot, shareDataset, zfsDataset, time, time, info.usedSpace,
                             info.availableSpace, 0, ESnapshotStatus::NotSync);
        database::StoreSnapshot(record, db());
        snapshotInfo = record;
    } catch (const std::exception& e) {
        // A snapshot this call took and could not record would refuse the repeat ("dataset
        // already exists") while no row lists or prunes it: it goes again, and a session stored
        // as succeeded says that the backup failed.
        if (made) {
            const std::string left = discard_snapshot(row->dataset, snapshot);
            if (stored) {
                try {
                    session.isSucceeded = false;
                    session.errorMessage = e.what();
                    database::UpdateSession(session, db());
                } catch (const std::exception& again) {
                    log().error_with_exception("Failed to record the failure of backup %1@%2", row->dataset,
                                               snapshot, again);
                }
            }
            if (!left.empty()) {
                exc::rethrow_with_trace("The snapshot %1@%2 was taken but could not be removed again: %3",
                                        row->dataset, snapshot, left, e);
            }
        }
        throw;
    }
    return session;
}

SSnapshotInfo RemoveSnapshot(const std::string& dataset, const std::string& snapshot) {
    const share_names_guard_t names({dataset});
    const boost::optional<SSnapshotInfo> row = database::LoadSnapshot(snapshot, dataset, db());
    if (!row) {
        throw exc::runtime_exc_t("Snapshot %1, share %2 does not exist", snapshot, dataset);
    }
    {
        // Where the snapshot lives: after a restore that is the clone, not the share's name. Its
        // row goes first; one that ZFS does not have was removed by a call whose reply was lost.
        CZfsCommander zfs;
        remove_snapshot_and_row(zfs, row->zfsDataset, row->snapshot, row);
    }
    log().message("Removed snapshot %1, dataset %2", snapshot, dataset);
    log().message("Deleted snapshot %1, dataset %2 from database", snapshot, dataset);
    return *row;
}

SSnapshotInfo GetSnapshot(const std::string& dataset, const std::string& snapshot) {
    const boost::optional<SSnapshotInfo> row = database::LoadSnapshot(snapshot, dataset, db());
    if (!row) {
        throw exc::runtime_exc_t("Snapshot %1, share %2 does not exist", snapshot, dataset);
    }
    log().message("Got snapshot %1, dataset %2 from database", snapshot, dataset);
    return *row;
}

std::vector<SSnapshotInfo> GetSnapshots(const std::string& shareDataset, const std::string& zfsDataset,
                                        uint64_t afterSequenceNumber, bool orderDesc, int32_t limit) {
    if (!database::IsDatasetExist(zfsDataset, db())) {
        throw exc::runtime_exc_t("Dataset %1 does not exist", zfsDataset);
    }
    return database::LoadSnapshotsFromSequence(db(), shareDataset, afterSequenceNumber, orderDesc, limit);
}

void RemoveBackups(const std::string& dataset, uint64_t retentionCount, uint64_t retentionDays,
                   const now_function_t& now) {
    const share_names_guard_t names({dataset});
    if (!database::IsShareExist(dataset, db())) {
        throw exc::runtime_exc_t("RemoveBackups: share %1 does not exist", dataset);
    }
    std::vector<SSnapshotInfo> snapshots = database::LoadSnapshots(dataset, db());
    const uint64_t count = snapshots.size();
    if (count <= retentionCount) {
        log().message(
            "RemoveBackups: nothing to remove. The number of snapshots %1 for share %2 is less than or equal "
            "to "
            "the retention count %3",
            count, dataset, retentionCount);
        return;
    }
    const uint64_t candidates = count - retentionCount;
    log().message("RemoveBackups: check for deletion of %1 snapshots", candidates);
    const util::CDateTime current = now();
    const int64_t nowSeconds = current.GetUnixTime();
    uint64_t removed = 0;
    for (uint64_t i = 0; i < candidates; ++i) {
        SSnapshotInfo& row = snapshots[i];
        const int64_t created = row.createdTime.GetUnixTime();
        if (created > nowSeconds) {
            log().warning(
                "RemoveBackups: dataset %1, snapshot %2: creation time %3 is greater than the current time "
                "%4",
                dataset, row.snapshot, row.createdTime.ToString(),
                util::CDateTime::FromUnixTime(nowSeconds).ToString());
            continue;
        }
        const uint64_t age = static_cast<uint64_t>((nowSeconds - created) / kSecondsPerDay);
        if (age <= retentionDays) {
            log().message(
                "RemoveBackups: snapshot %1, dataset %2: creation time is still alive %3 (retention days: "
                "%4)",
                row.snapshot, dataset, row.createdTime.ToString(), retentionDays);
            break;
        }
        log().message(
            "RemoveBackups: removing snapshot %1, dataset %2 due to creation time is expired %3 (retention "
            "days: %4)",
            row.snapshot, dataset, row.createdTime.ToString(), retentionDays);
        try {
            CZfsCommander zfs;
            // Where the snapshot lives: after a restore that is the clone, not the share's name. Its
            // row goes first, and comes back when the destroy fails (then marked below); a destroy
            // whose reply was lost left ZFS without the snapshot: it counts as removed.
            remove_snapshot_and_row(zfs, row.zfsDataset, row.snapshot, row);
            log().message("RemoveBackups: removed snapshot %1, dataset %2", row.snapshot, dataset);
            log().message("RemoveBackups: snapshot %1, dataset %2 entry was deleted from database",
                          row.snapshot, dataset);
            ++removed;
        } catch (const std::exception& e) {
            row.status = ESnapshotStatus::FailedToRemove;
            database::SetSnapshotSyncStatus(row, db());
            log().error_with_exception("Failed to remove snapshot %1 from dataset %2", row.snapshot, dataset,
                                       e);
        }
    }
    log().message("RemoveBackups: removed %1 snapshots", removed);
}

// ---- Restore, clone and send --------------------------------------------------------------

namespace {

// Destroys a clone that a failed clone or restore made and that no share uses, with its
// Datasets row (a clone holds its snapshot, which then could not be removed, nor its share).
std::string discard_clone(const std::string& clone) {
    return discard_dataset(clone, "clone");
}

}  // namespace

SDatasetInfo CloneSnapshotToDataset(const std::string& dataset, const std::string& snapshot,
                                    const std::string& mountPoint) {
    const share_names_guard_t names({dataset});
    const boost::optional<SSnapshotInfo> row = database::LoadSnapshot(snapshot, dataset, db());
    if (!row) {
        throw exc::runtime_exc_t("Snapshot %1, share %2 does not exist", snapshot, dataset);
    }
    const std::string clone = dataset + kCloneSeparator + snapshot;
    bool made = false;
    try {
        CZfsCommander zfs;
        try {
            zfs.CloneSnapshot(row->zfsDataset, snapshot, clone);
        } catch (const std::exception& e) {
            // A clone there now that was not before is this call's: its step failed after ZFS made
            // it (the reply was lost), and it would refuse every repeat ("dataset already exists").
            made = std::string(e.what()).find("dataset already exists") == std::string::npos &&
                   dataset_is_there(clone);
            throw;
        }
        made = true;
        const boost::optional<SZfsDatasetInfo> info = zfs.GetDatasetInfo(clone);
        if (!info) {
            throw exc::runtime_exc_t("Couldn't get info for dataset %1", clone);
        }
        const std::string path = mountPoint.empty() ? "/" + clone : mountPoint;
        zfs.SetDatasetMountpoint(clone, path, zfs_mountpoint_type());
        if (!info->isMounted) {
            zfs.MountDataset(clone, path, false);
        }
        log().message("Mounted dataset %1, path: %2", clone, path);
        const SDatasetInfo record = read_dataset_record(zfs, clone, "Couldn't get info for dataset %1");
        database::StoreDataset(record, db());
        return record;
    } catch (const std::exception& e) {
        // A clone left behind holds its snapshot: neither the snapshot nor its share could be
        // removed any more.
        if (made) {
            const std::string left = discard_clone(clone);
            if (!left.empty()) {
                exc::rethrow_with_trace("The clone %1 was made but could not be removed again: %2", clone,
                                        left, e);
            }
        }
        throw;
    }
}

namespace {

// A clone of this snapshot that the share does not use was left by a restore that did not end
// (a service that was stopped, a removal that failed): it would refuse this restore ("dataset
// already exists") and every later one, and hold its snapshot. It goes first.
void discard_left_clone(const SShareInfo& share, const std::string& snapshot) {
    const std::string clone = share.dataset + kCloneSeparator + snapshot;
    if (share.zfsDataset == clone) {
        return;
    }
    if (!database::IsDatasetExist(clone, db()) && !dataset_is_there(clone)) {
        return;
    }
    log().message("The clone %1 was left by an earlier restore of share %2", clone, share.dataset);
    const std::string failure = discard_clone(clone);
    if (!failure.empty()) {
        throw exc::runtime_exc_t("The clone %1 left by an earlier restore could not be removed: %2", clone,
                                 failure);
    }
}

}  // namespace

SSessionInfo RestoreFromSnapshot(const std::string& dataset, const std::string& snapshot) {
    const share_names_guard_t names({dataset});
    boost::optional<SShareInfo> share = database::LoadShare(dataset, db());
    if (!share) {
        throw exc::runtime_exc_t("Share %1 does not exist", dataset);
    }
    if (share->mountPoint.empty()) {
        throw exc::runtime_exc_t("Share %1: mount point is not specified", dataset);
    }
    if (!database::LoadDataset(share->zfsDataset, db())) {
        throw exc::runtime_exc_t("Dataset %1 does not exist", share->zfsDataset);
    }
    const operation_record_t started(restore_record(*share, snapshot));
    const util::CDateTime time = util::CDateTime::Now();
    SSessionInfo session(0, share->dataset, "", snapshot, "", time, time, ESessionType::Restore, "", 0, 0,
                         false, false, "");
    const std::vector<std::string> hosts = split_hosts(share->host);
    const SShareInfo original = *share;
    bool unexported = false;
    bool moved = false;                         // the share's row points at the clone
    boost::optional<std::string> unused_clone;  // made, not yet the share's
    try {
        // exportfs may have run when the step fails: the export is put back either way.
        unexported = true;
        RemoveNfsShare(share->mountPoint);
        discard_left_clone(*share, snapshot);
        const SDatasetInfo clone = CloneSnapshotToDataset(dataset, snapshot, share->mountPoint);
        unused_clone = clone.dataset;
        if (clone.mountPoint.empty()) {
            throw exc::runtime_exc_t("Clone %1 of share %2 has no mount point", clone.dataset, dataset);
        }
        share->zfsDataset = clone.dataset;
        share->mountPoint = clone.mountPoint;
        database::UpdateShare(*share, db());
        moved = true;
        unused_clone = boost::none;
        CreateNfsShare(clone.mountPoint, hosts);
        unexported = false;
        session.isSucceeded = true;
    } catch (const std::exception& e) {
        session.isSucceeded = false;
        session.errorMessage = e.what();
        log().error_with_exception("Failed to restore from snapshot %1@%2", share->zfsDataset, snapshot, e);
        // The share stays on the dataset it was on: its clients get it back, and a clone it
        // does not use goes, so that it does not hold the snapshot. A share that moved already
        // (its export failed) goes back, or the session would call a restore failed that the
        // share's row and clients see done.
        if (moved) {
            try {
                database::UpdateShare(original, db());
                *share = original;
                unused_clone = share->dataset + kCloneSeparator + snapshot;
            } catch (const std::exception& back) {
                log().error_with_exception("Failed to point share %1 back at dataset %2", dataset,
                                           original.zfsDataset, back);
                session.errorMessage +=
                    format_positional("\nThe share could not be pointed back at dataset %1: %2",
                                      original.zfsDataset, std::string(back.what()));
            }
        }
        if (unused_clone) {
            const std::string left = discard_clone(*unused_clone);
            if (!left.empty()) {
                session.errorMessage += format_positional(
                    "\nThe clone %1 was made but could not be removed again: %2", *unused_clone, left);
            }
        }
        if (unexported) {
            try {
                CreateNfsShare(share->mountPoint, hosts);
            } catch (const std::exception& again) {
                log().error_with_exception("Failed to export %1 again after the failed restore",
                                           share->mountPoint, again);
                session.errorMessage +=
                    format_positional("\nThe share's mount point %1 could not be exported again: %2",
                                      share->mountPoint, std::string(again.what()));
            }
        }
    }
    session.isCompleted = true;
    database::StoreSession(session, db());
    return session;
}

namespace {

[[noreturn]] void throw_failed_session(const std::string& sessionId, const std::string& error) {
    if (!error.empty()) {
        throw exc::runtime_exc_t("Session %1 finished in 'Failed' state: %2", sessionId, error);
    }
    throw exc::runtime_exc_t("Session %1 finished in 'Failed' state", sessionId);
}

// Polls the agent's session every second until it ends; its status, and the agent's text of why
// it failed in `error`.
EZfsSessionStatus wait_for_session(CZfsCommander& zfs, const std::string& sessionId, std::string& error) {
    for (;;) {
        const boost::optional<commanders::zfs::SZfsSessionInfo> found = zfs.FindSession(sessionId);
        if (!found) {
            throw exc::runtime_exc_t("Couldn't find session %1 in zfs", sessionId);
        }
        error = found->error;
        if (found->status == EZfsSessionStatus::Running) {
            synch::sleep_ms(send_poll_ms.load());
            continue;
        }
        if (found->status == EZfsSessionStatus::Failed || found->status == EZfsSessionStatus::Finished) {
            return found->status;
        }
        throw exc::runtime_exc_t("Session %1 is in unknown state: %2", sessionId,
                                 static_cast<int32_t>(found->status));
    }
}

// The last Send session stored as succeeded for `snapshot` from `source` into `target`.
boost::optional<SSessionInfo> stored_send(const std::string& source, const std::string& target,
                                          const std::string& snapshot) {
    boost::optional<SSessionInfo> found;
    for (const SSessionInfo& session :
         database::LoadSessionsByType(source, 0, SessionTypeToString(ESessionType::Send), db())) {
        if (session.targetDataset == target && session.snapshot == snapshot && session.isSucceeded) {
            found = session;
        }
    }
    return found;
}

// The target's Datasets row and the received snapshot's row. The snapshot's row is written once:
// a repeat, or the settling of a send that was cut, finds it there (a second row would be
// removed twice, and the second removal would find nothing).
void record_received(CZfsCommander& zfs, const std::string& target, const std::string& snapshot,
                     const util::CDateTime& started) {
    store_or_update_dataset(read_dataset_record(zfs, target, "Couldn't get info for dataset %1"));
    const SZfsDatasetInfo received = read_snapshot_record(zfs, target + "@" + snapshot);
    if (database::LoadSnapshotByZfsDataset(snapshot, target, db())) {
        return;
    }
    SSnapshotInfo row(snapshot, target, target, started, started, received.usedSpace, received.availableSpace,
                      0, ESnapshotStatus::NotSync);
    database::StoreSnapshot(row, db());
}

// The shares whose dataset is `target`.
std::vector<SShareInfo> shares_over(const std::string& target) {
    std::vector<SShareInfo> over;
    for (const SShareInfo& share : database::LoadShares(db())) {
        if (share.zfsDataset == target) {
            over.push_back(share);
        }
    }
    return over;
}

// A forced receive unmounts its target and mounts it again (one that was cut leaves it
// unmounted), and zfs-fuse unshares the mount point with the unmount, in the running table only:
// a share over the target is unexported before the receive, so that /etc/exports says the same,
// and served again after it as its row says.
void unexport_receiving_shares(const std::vector<SShareInfo>& shares) {
    for (const SShareInfo& share : shares) {
        try {
            RemoveNfsShare(share.mountPoint);
        } catch (const std::exception& e) {
            // exportfs may have run before its step failed.
            try_to_serve_share_again(share);
            exc::rethrow_with_trace("Failed to unexport the mount point %1 of share %2 before the receive",
                                    share.mountPoint, share.dataset, e);
        }
    }
}

void serve_receiving_shares(const std::vector<SShareInfo>& shares) {
    for (const SShareInfo& share : shares) {
        serve_share_again(share);
    }
}

// Where a send stands, for the settling of one that failed on the way.
struct send_state_t {
    bool issued = false;            // SendSnapshot went to the agent
    bool ended = false;             // the agent's session ended
    bool stored = false;            // the session row is written
    bool recorded = false;          // the target's rows are written
    boost::optional<bool> arrived;  // whether the target holds the snapshot, once known
    EZfsSessionStatus status = EZfsSessionStatus::Unknown;
    std::string error;

    // Whether the call knows and has recorded what its receive did: else its record stays for the
    // start and the repeat (the target may hold the snapshot with no session that says so).
    bool settled() const { return ended && arrived && (!*arrived || (stored && recorded)); }
};

// The Send session of a send whose receive arrived while its call could not store the session (a
// kill, an agent that ended before it answered, a full database), stored as succeeded.
SSessionInfo store_arrived_send(const std::string& sourceDataset, const std::string& targetDataset,
                                const std::string& baseSnapshot, const std::string& incrementalSnapshot,
                                const util::CDateTime& started) {
    SSessionInfo session(0, sourceDataset, targetDataset,
                         incrementalSnapshot.empty() ? baseSnapshot : incrementalSnapshot,
                         incrementalSnapshot.empty() ? "" : baseSnapshot, started, started,
                         ESessionType::Send, "", 0, 0, true, true, "");
    database::StoreSession(session, db());
    log().message("Dataset %1 holds snapshot %2 from a send that was cut: its session is stored now",
                  targetDataset, session.snapshot);
    return session;
}

// A send whose call failed while its pipeline may still run (a poll that failed, the reply that
// named the session lost) or after it ended: the pipeline is this agent's own and would go on,
// or be cut when the agent ends. The call waits for it and records what arrived, so that the
// target is settled when the call returns and the repeat finds the send done or not begun. What
// of this fails is logged: the caller sees the failure that cut the send.
void settle_send(CZfsCommander& zfs, SSessionInfo& session, send_state_t& state) {
    try {
        if (session.zfsSessionId.empty()) {
            // The agent serves this call alone: its one session is this send.
            const std::vector<commanders::zfs::SZfsSessionInfo> sessions = zfs.ListSessions();
            if (sessions.size() == 1) {
                session.zfsSessionId = sessions.front().id;
            }
        }
        if (!state.ended && !session.zfsSessionId.empty()) {
            state.status = wait_for_session(zfs, session.zfsSessionId, state.error);
            state.ended = true;
        }
        const bool arrived = holds_snapshot(zfs, session.targetDataset, session.snapshot);
        state.arrived = arrived;
        if (!state.stored && state.ended) {
            session.isCompleted = true;
            session.isSucceeded = state.status == EZfsSessionStatus::Finished;
            session.errorMessage = session.isSucceeded ? "" : state.error;
            database::StoreSession(session, db());
            state.stored = true;
        }
        if (arrived && !state.recorded) {
            record_received(zfs, session.targetDataset, session.snapshot, session.startedTime);
            state.recorded = true;
        }
    } catch (const std::exception& e) {
        log().error_with_exception("Failed to settle the send of snapshot %1 into dataset %2",
                                   session.snapshot, session.targetDataset, e);
    }
}

// SendSnapshotAndWait on the caller's agent, telling the caller the session id as soon as the
// agent gave one.
SSessionInfo send_and_wait(CZfsCommander& zfs, const std::string& sourceDataset,
                           const std::string& targetDataset, const std::string& baseSnapshot,
                           const std::string& incrementalSnapshot, bool forceRecv,
                           std::string& sessionIdOut) {
    const std::string sent = incrementalSnapshot.empty() ? baseSnapshot : incrementalSnapshot;
    // A repeat of a send whose receive ran: a second full receive would be refused ("destination
    // has snapshots"), so the send that the stored session records counts as done, and so does one
    // whose record is still there (its call cut, or ended without learning what the receive did)
    // and began while the target lacked the snapshot.
    const bool held = holds_snapshot(zfs, targetDataset, sent);
    boost::optional<SSessionInfo> earlier;
    if (held) {
        earlier = stored_send(sourceDataset, targetDataset, sent);
        if (!earlier) {
            if (const boost::optional<util::CDateTime> began =
                    began_send_into(sourceDataset, targetDataset, sent)) {
                earlier = store_arrived_send(sourceDataset, targetDataset, baseSnapshot, incrementalSnapshot,
                                             *began);
            }
        }
    }
    // Before the shares over the target are unexported: a kill after it leaves the start what to
    // serve again and what to record.
    operation_record_t record(
        send_record(sourceDataset, targetDataset, baseSnapshot, incrementalSnapshot, held));
    if (earlier) {
        log().message("Dataset %1 holds snapshot %2 from session %3 already: the send is done", targetDataset,
                      sent, earlier->zfsSessionId);
        sessionIdOut = earlier->zfsSessionId;
        record_received(zfs, targetDataset, sent, earlier->startedTime);
        serve_receiving_shares(shares_over(targetDataset));
        return *earlier;
    }
    const std::vector<SShareInfo> receiving = shares_over(targetDataset);
    unexport_receiving_shares(receiving);
    util::CDateTime started = util::CDateTime::Now();
    SSessionInfo session(0, sourceDataset, targetDataset, sent,
                         incrementalSnapshot.empty() ? "" : baseSnapshot, started, started,
                         ESessionType::Send, "", 0, 0, false, false, "");
    send_state_t state;
    try {
        state.issued = true;
        const std::string sessionId =
            zfs.SendSnapshot(sourceDataset, targetDataset, baseSnapshot, incrementalSnapshot, forceRecv);
        sessionIdOut = sessionId;
        session.zfsSessionId = sessionId;
        log().message("Sent snapshot: session %1", sessionId);
        started = util::CDateTime::Now();
        session.startedTime = started;
        session.modifiedTime = started;
        state.status = wait_for_session(zfs, sessionId, state.error);
        state.ended = true;
        session.isCompleted = true;
        session.isSucceeded = state.status == EZfsSessionStatus::Finished;
        if (!session.isSucceeded) {
            // Why the receive refused the stream, as the pipeline said it: the session's record keeps it.
            session.errorMessage = state.error;
        }
        database::StoreSession(session, db());
        state.stored = true;
        const std::pair<uint64_t, uint64_t> statistics = zfs.GetSnapshotSendingStatistics(sessionId);
        log().message("Sent snapshot statistics: session %1, estimated bytes: %2, transferred bytes: %3",
                      sessionId, statistics.first, statistics.second);
        session.estimatedBytes = statistics.first;
        session.transferredBytes = statistics.second;
        database::UpdateSession(session, db());
        if (!session.isSucceeded && !holds_snapshot(zfs, targetDataset, sent)) {
            // Nothing arrived: the lookups of the received snapshot would hide why behind their own
            // failure, while the caller needs the receive's reason.
            state.arrived = false;
            throw_failed_session(sessionId, state.error);
        }
        record_received(zfs, targetDataset, sent, started);
        state.arrived = true;
        state.recorded = true;
        if (!session.isSucceeded) {
            throw_failed_session(sessionId, state.error);
        }
    } catch (const std::exception&) {
        if (!state.settled()) {
            settle_send(zfs, session, state);
        }
        if (!state.settled()) {
            record.leave_open();
        }
        for (const SShareInfo& share : receiving) {
            try_to_serve_share_again(share);
        }
        throw;
    }
    try {
        serve_receiving_shares(receiving);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to serve the shares of dataset %1 again after the receive",
                                targetDataset, e);
    }
    return session;
}

}  // namespace

SSessionInfo SendSnapshotAndWait(const std::string& sourceDataset, const std::string& targetDataset,
                                 const std::string& baseSnapshot, const std::string& incrementalSnapshot,
                                 bool forceRecv) {
    const share_names_guard_t names({sourceDataset, targetDataset});
    // The receive makes the target and its snapshot under these names.
    CheckName(targetDataset, "dataset");
    CheckName(baseSnapshot, "snapshot");
    CheckName(incrementalSnapshot, "snapshot");
    CZfsCommander zfs;
    std::string sessionId;
    return send_and_wait(zfs, sourceDataset, targetDataset, baseSnapshot, incrementalSnapshot, forceRecv,
                         sessionId);
}

boost::optional<SSnapshotInfo> SendSnapshot(const std::string& sourceDataset,
                                            const std::string& targetDataset, std::string* failure) {
    const share_names_guard_t names({sourceDataset, targetDataset});
    if (!database::IsDatasetExist(sourceDataset, db())) {
        throw exc::runtime_exc_t("Source dataset %1 does not exist", sourceDataset);
    }
    if (!database::IsDatasetExist(targetDataset, db())) {
        throw exc::runtime_exc_t("Target dataset %1 does not exist", targetDataset);
    }
    const std::vector<SSnapshotInfo> pending = database::LoadSnapshotsByStatus(
        db(), sourceDataset, static_cast<int>(ESnapshotStatus::NotSync), true, 0);
    if (pending.empty()) {
        log().message("Nothing to send from source dataset %1 to target dataset %2", sourceDataset,
                      targetDataset);
        return boost::none;
    }
    SSnapshotInfo snapshot = pending.front();
    log().message("Snapshot %1 is prepared for sending: %2", snapshot.dataset + "@" + snapshot.snapshot,
                  SnapshotInfoToXml(snapshot));
    std::string sessionId;
    try {
        CZfsCommander zfs;
        const std::vector<SSnapshotInfo> synchronized = database::LoadSnapshotsByStatus(
            db(), sourceDataset, static_cast<int>(ESnapshotStatus::Synchronized), true, 1);
        // The snapshot sent last went to the target of that send, which need not be this one (a
        // loop backup into a new dataset): an incremental stream needs its base on the target.
        const bool targetHasBase =
            !synchronized.empty() && holds_snapshot(zfs, targetDataset, synchronized.front().snapshot);
        if (!synchronized.empty() && !targetHasBase) {
            log().message("Target dataset %1 does not hold the previous snapshot %2", targetDataset,
                          synchronized.front().snapshot);
        }
        SSessionInfo session = [&] {
            if (!targetHasBase) {
                log().message("Producing a full backup send: snapshot %1 from dataset %2 to dataset %3",
                              snapshot.snapshot, sourceDataset, targetDataset);
                return send_and_wait(zfs, sourceDataset, targetDataset, snapshot.snapshot, "", true,
                                     sessionId);
            }
            log().message(
                "Producing an incremental backup send: snapshot %1 (previous snapshot %2) from dataset %3 to "
                "dataset %4",
                snapshot.snapshot, synchronized.front().snapshot, sourceDataset, targetDataset);
            return send_and_wait(zfs, sourceDataset, targetDataset, synchronized.front().snapshot,
                                 snapshot.snapshot, false, sessionId);
        }();
        log().message("Snapshot %1 was sent from dataset %2 to dataset %3, ZFS sessionId %4, seqNumber %5",
                      snapshot.snapshot, sourceDataset, targetDataset, sessionId, session.seqNumber);
        snapshot.status = ESnapshotStatus::Synchronized;
        database::SetSnapshotSyncStatus(snapshot, db());
    } catch (const std::exception& e) {
        if (failure != nullptr) {
            *failure = e.what();
        }
        snapshot.status = ESnapshotStatus::Failed;
        database::SetSnapshotSyncStatus(snapshot, db());
        log().error_with_exception(
            "Failed to send snapshot %1 from dataset %2 to dataset %3, ZFS sessionId %4", snapshot.snapshot,
            sourceDataset, targetDataset, sessionId, e);
    }
    return snapshot;
}

namespace {

// A dataset that a failed send, temporary share or loop backup made goes again with what it
// holds: the received snapshots and their rows, so that the repeat starts from where the call
// did. Gives the failure's text, empty when it is gone.
std::string discard_received_dataset(const std::string& dataset, const char* what) {
    try {
        bool there = false;
        {
            CZfsCommander zfs;
            there = zfs_lists_dataset(zfs, dataset);
            if (there) {
                for (const std::string& full : zfs.ListSnapshots(dataset)) {
                    remove_snapshot_in_zfs(zfs, dataset, full.substr(full.find('@') + 1));
                }
            }
        }
        database::DeleteSnapshotsByZfsDataset(dataset, db());
        if (!there) {
            // The send failed before it made the dataset: rows are all that may be left.
            if (database::IsDatasetExist(dataset, db())) {
                database::DeleteDataset(dataset, db());
            }
            return "";
        }
    } catch (const std::exception& e) {
        log().error_with_exception("Failed to remove the snapshots of the unused %1 %2", std::string(what),
                                   dataset, e);
        return e.what();
    }
    return discard_dataset(dataset, what);
}

// Whether ZFS has the dataset before a call makes it; a failure to ask ends the call before it
// changes anything.
bool dataset_exists_before(const std::string& dataset) {
    CZfsCommander zfs;
    return zfs_lists_dataset(zfs, dataset);
}

}  // namespace

SShareInfo CreateTemporaryShare(const std::string& dataset, const std::string& sourceDataset,
                                const std::string& sourceSnapshot,
                                const std::vector<std::string>& clientHosts,
                                const boost::optional<std::string>& compression, bool deduplication,
                                boost::optional<SSessionInfo>& session) {
    // The new share is received and made as one call.
    const share_names_guard_t names({dataset, sourceDataset});
    // The names and the hosts, and the share's mount point where its dataset's name says, are
    // checked before the send makes the dataset. A share of that name would have its data
    // replaced by the forced receive before CreateShare refused it. Whether that mount point is
    // free is checked by CreateShare where the received dataset's row names it.
    CheckName(dataset, "dataset");
    CheckName(sourceSnapshot, "sourceSnapshot");
    CheckClientHosts(clientHosts, "clientHosts");
    DefaultMountPoint(dataset);
    if (database::IsShareExist(dataset, db())) {
        throw exc::runtime_exc_t("Share %1 already exists", dataset);
    }
    // The forced receive would replace another share's data (its clone, say): refused before it.
    CheckDatasetIsFree(dataset, "dataset", dataset);
    const bool existed = dataset_exists_before(dataset);
    try {
        session = SendSnapshotAndWait(sourceDataset, dataset, sourceSnapshot, "", true);
        return CreateShare(dataset, dataset, clientHosts, compression, deduplication, boost::none, "", true,
                           false);
    } catch (const std::exception& e) {
        // The dataset the send made goes again with its rows; one that was there before this call
        // (an earlier call's) stays for the repeat, which finds its send done.
        if (!existed) {
            const std::string left = discard_received_dataset(dataset, "dataset");
            if (!left.empty()) {
                exc::rethrow_with_trace("The dataset %1 was made but could not be removed again: %2", dataset,
                                        left, e);
            }
        }
        throw;
    }
}

namespace {

// The repeat of a loop backup that ended and was not answered (its reply lost, its call killed
// after its last step): the handler names a new target for it (or the same one, within the same
// second), while the target the call filled is at the path, where it would refuse the repeat for
// good. A loop target of this share there that no share uses and that holds the share's snapshot
// sent last, while nothing waits to be sent, is that call's: its snapshot is the answer.
boost::optional<SSnapshotInfo> answered_loop_backup(const std::string& dataset,
                                                    const std::string& targetPath) {
    const std::vector<SSnapshotInfo> sent = database::LoadSnapshotsByStatus(
        db(), dataset, static_cast<int>(ESnapshotStatus::Synchronized), true, 1);
    if (sent.empty()) {
        return boost::none;
    }
    for (const SDatasetInfo& row : database::LoadDatasets(db())) {
        if (row.mountPoint != targetPath ||
            row.dataset.compare(0, dataset.size() + 6, dataset + "_loop_") != 0 ||
            !shares_over(row.dataset).empty()) {
            continue;
        }
        CZfsCommander zfs;
        if (holds_snapshot(zfs, row.dataset, sent.front().snapshot)) {
            log().message("The loop backup of share %1 at %2 is done already: snapshot %3 was sent into %4",
                          dataset, targetPath, sent.front().snapshot, row.dataset);
            return sent.front();
        }
    }
    return boost::none;
}

}  // namespace

boost::optional<SSnapshotInfo> BackupShareToLoop(const std::string& dataset, const std::string& targetDataset,
                                                 const std::string& targetPath) {
    // The target is made and filled as one call.
    const share_names_guard_t names({dataset, targetDataset});
    CheckMountPoint(targetPath, "targetPath");
    // What the start undoes after a kill: the target and the status of the snapshot it would send.
    const std::vector<SSnapshotInfo> pending =
        database::LoadSnapshotsByStatus(db(), dataset, static_cast<int>(ESnapshotStatus::NotSync), true, 1);
    if (pending.empty()) {
        if (const boost::optional<SSnapshotInfo> done = answered_loop_backup(dataset, targetPath)) {
            return done;
        }
    }
    const mount_point_claim_t claim = CheckMountPointIsFree(targetPath, "targetPath", targetDataset);
    const bool existed = database::IsDatasetExist(targetDataset, db());
    const operation_record_t started(loop_backup_record(dataset, targetDataset, targetPath, !existed,
                                                        pending.empty() ? "" : pending.front().snapshot));
    CreateDatasetForShare(targetDataset, boost::none, boost::none, targetPath);
    boost::optional<SSnapshotInfo> sent;
    try {
        std::string failure;
        sent = SendSnapshot(dataset, targetDataset, &failure);
        if (sent && sent->status != ESnapshotStatus::Synchronized) {
            throw exc::runtime_exc_t(failure.empty() ? std::string("The send did not complete") : failure);
        }
        return sent;
    } catch (const std::exception& e) {
        // The backup failed: a target this call made goes again with its rows, and the snapshot
        // whose send failed waits to be sent again, so that the repeat sends it (a Failed one is
        // never picked).
        std::string left;
        if (!existed) {
            left = discard_received_dataset(targetDataset, "loop target");
        }
        if (sent && sent->status == ESnapshotStatus::Failed) {
            try {
                sent->status = ESnapshotStatus::NotSync;
                database::SetSnapshotSyncStatus(*sent, db());
            } catch (const std::exception& again) {
                left += (left.empty() ? "" : "\n") + std::string(again.what());
            }
        }
        if (!left.empty()) {
            exc::rethrow_with_trace("The loop backup %1 could not be undone: %2", targetDataset, left, e);
        }
        throw;
    }
}

void detail::settle_cut_send(const std::string& sourceDataset, const std::string& targetDataset,
                             const std::string& baseSnapshot, const std::string& incrementalSnapshot,
                             bool held, const util::CDateTime& started) {
    const share_names_guard_t names({sourceDataset, targetDataset});
    const std::string sent = incrementalSnapshot.empty() ? baseSnapshot : incrementalSnapshot;
    {
        CZfsCommander zfs;
        // A snapshot the target held before the send is not the send's.
        if (!held && holds_snapshot(zfs, targetDataset, sent)) {
            if (!stored_send(sourceDataset, targetDataset, sent)) {
                store_arrived_send(sourceDataset, targetDataset, baseSnapshot, incrementalSnapshot, started);
            }
            record_received(zfs, targetDataset, sent, started);
        }
    }
    serve_receiving_shares(shares_over(targetDataset));
}

void detail::undo_cut_loop_backup(const std::string& dataset, const std::string& targetDataset, bool made,
                                  const std::string& snapshot) {
    const share_names_guard_t names({dataset, targetDataset});
    const std::string left = made ? discard_received_dataset(targetDataset, "loop target") : "";
    if (!left.empty()) {
        throw exc::runtime_exc_t("The loop backup %1 could not be undone: %2", targetDataset, left);
    }
    if (!snapshot.empty()) {
        boost::optional<SSnapshotInfo> row = database::LoadSnapshot(snapshot, dataset, db());
        if (row && (row->status == ESnapshotStatus::Synchronized || row->status == ESnapshotStatus::Failed)) {
            row->status = ESnapshotStatus::NotSync;
            database::SetSnapshotSyncStatus(*row, db());
        }
    }
    log().message("The loop backup %1 of share %2 was cut: undone", targetDataset, dataset);
}

}  // namespace storage
