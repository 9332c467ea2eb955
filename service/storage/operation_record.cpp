#include "service/storage/operation_record.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <set>
#include <utility>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/string_ops.h"
#include "CommonLib/text/string_split.h"
#include "CommonLib/threads/errno_exc.h"
#include "mtl/mtl_command_args.h"
#include "mtl/mtl_feature_set.h"
#include "service/config/service_config.h"
#include "service/database/datasets_table.h"
#include "service/database/shares_table.h"
#include "service/storage/share_lock.h"
#include "service/storage/storage_manager.h"
#include "service/storage/storage_sync.h"
#include "service/tpx_section.h"

namespace storage {
namespace {

const char* const kCreateShare = "CreateShare";
const char* const kUpdateShare = "UpdateShare";
const char* const kRestore = "RestoreFromSnapshot";
const char* const kRemoveShare = "RemoveShare";
const char* const kLoopBackup = "BackupShareToLoop";
const char* const kSend = "Send";
const char* const kCloneSeparator = ":_:";

logging::log_section_t& log() {
    return service::tpx_section();
}

// The database path as the operations fetch it, through the database step seam.
std::string db() {
    return detail::database_step_path();
}

// ---- The marks of running operations ---------------------------------------------------------

// Beside the database: the folder of the service's own state. Not a database step: the marks are
// no part of the database, and a failing database step must not hide them.
std::string marks_folder() {
    return CServiceConfig::Instance().GetDatabasePath() + "-running";
}

std::string mark_path(int64_t row) {
    return marks_folder() + "/" + std::to_string(row);
}

// Made durable with its folder: a mark lost to a power cut would make a killed operation look
// ended.
void write_mark(int64_t row) {
    const std::string folder = marks_folder();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw posix::errno_exc_t("Failed to make the folder %1", folder, errno);
    }
    const std::string path = mark_path(row);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw posix::errno_exc_t("Failed to mark the operation running at %1", path, errno);
    }
    ::close(fd);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// A mark that is gone already counts as removed.
void remove_mark(int64_t row) {
    const std::string path = mark_path(row);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        throw posix::errno_exc_t("Failed to remove the mark %1", path, errno);
    }
}

bool mark_exists(int64_t row) {
    struct stat info {};
    return ::stat(mark_path(row).c_str(), &info) == 0;
}

bool marks_folder_exists() {
    struct stat info {};
    return ::stat(marks_folder().c_str(), &info) == 0;
}

// The rows named by the marks in the folder; a file of another name is left alone.
std::vector<int64_t> marked_rows() {
    std::vector<int64_t> rows;
    DIR* dir = ::opendir(marks_folder().c_str());
    if (dir == nullptr) {
        return rows;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        rows.push_back(std::strtoll(name.c_str(), nullptr, 10));
    }
    ::closedir(dir);
    return rows;
}

const mtl::CMtlFeatureSet& features() {
    static const mtl::CMtlFeatureSet::ptr_t local = mtl::CMtlFeatureSet::CreateLocal();
    return *local;
}

// The arguments a completion repeats the call with; an absent optional is an absent key.
mtl::CMTLCommandArgs::ptr_t settings_arguments(const boost::optional<std::string>& compression,
                                               const boost::optional<bool>& deduplication,
                                               const boost::optional<std::string>& mountPoint,
                                               const std::string& policyText, bool isEnabled) {
    mtl::CMTLCommandArgs::ptr_t args = mtl::CMTLCommandArgs::Create();
    if (compression) {
        args->SetString("compression", *compression);
    }
    if (deduplication) {
        args->SetBoolean("deduplication", *deduplication);
    }
    if (mountPoint) {
        args->SetString("mountPoint", *mountPoint);
    }
    args->SetString("policyText", policyText);
    args->SetBoolean("isEnabled", isEnabled);
    return args;
}

mtl::CMTLCommandArgs::ptr_t parse_arguments(const database::share_operation_t& operation) {
    mtl::CMTLCommandArgs::ptr_t args = mtl::CMTLCommandArgs::Create();
    args->ParseXml(features(), operation.arguments);
    return args;
}

boost::optional<std::string> optional_string(const mtl::CMTLCommandArgs& args, const char* key) {
    if (!args.Contains(key)) {
        return boost::none;
    }
    return args.GetString(key);
}

boost::optional<bool> optional_bool(const mtl::CMTLCommandArgs& args, const char* key) {
    if (!args.Contains(key)) {
        return boost::none;
    }
    return args.GetBoolean(key);
}

std::vector<std::string> split_hosts(const std::string& host) {
    std::vector<std::string> hosts;
    util::str_split_nocase(host, ",", hosts);
    return hosts;
}

database::share_operation_t operation_of(const char* name, const std::string& dataset,
                                         const std::string& zfsDataset) {
    database::share_operation_t operation;
    operation.operation = name;
    operation.dataset = dataset;
    operation.zfs_dataset = zfsDataset;
    operation.started_time = util::CDateTime::Now();
    return operation;
}

void complete_create_share(const database::share_operation_t& operation) {
    const mtl::CMTLCommandArgs::ptr_t args = parse_arguments(operation);
    // Made by the call but not recorded yet: as the call's repeat, which takes a dataset with a
    // row as the share's, it needs the row.
    if (!operation.made.empty() && !database::IsDatasetExist(operation.made, db())) {
        SyncDatasetFromZfs(operation.made);
    }
    CreateShare(operation.dataset, operation.zfs_dataset, *args->GetStringArray("clientHosts"),
                optional_string(*args, "compression"), optional_bool(*args, "deduplication"),
                optional_string(*args, "mountPoint"), args->GetString("policyText"),
                args->GetBoolean("isEnabled"), true);
}

void complete_update_share(const database::share_operation_t& operation) {
    if (!database::IsShareExist(operation.dataset, db())) {
        return;
    }
    const mtl::CMTLCommandArgs::ptr_t args = parse_arguments(operation);
    UpdateSharePolicy(operation.dataset, optional_string(*args, "compression"),
                      optional_bool(*args, "deduplication"), optional_string(*args, "mountPoint"),
                      args->GetString("policyText"), args->GetBoolean("isEnabled"));
}

void complete_restore(const database::share_operation_t& operation) {
    const boost::optional<SShareInfo> share = database::LoadShare(operation.dataset, db());
    if (!share) {
        return;
    }
    if (share->zfsDataset == operation.made) {
        // The share moved to the clone; only its export may be missing.
        CreateNfsShare(share->mountPoint, split_hosts(share->host));
        return;
    }
    const SSessionInfo session =
        RestoreFromSnapshot(operation.dataset, parse_arguments(operation)->GetString("snapshot"));
    if (!session.isSucceeded) {
        throw exc::runtime_exc_t(session.errorMessage);
    }
}

void complete_remove_share(const database::share_operation_t& operation) {
    const mtl::CMTLCommandArgs::ptr_t args = parse_arguments(operation);
    const boost::optional<SShareInfo> share = database::LoadShareById(args->GetGuid("shareId"), db());
    if (share) {
        DeleteShare(*share, args->GetBoolean("withBackups"));
    }
}

void complete_loop_backup(const database::share_operation_t& operation) {
    const mtl::CMTLCommandArgs::ptr_t args = parse_arguments(operation);
    detail::undo_cut_loop_backup(operation.dataset, operation.zfs_dataset, !operation.made.empty(),
                                 optional_string(*args, "snapshot").value_or(""));
}

void complete_send(const database::share_operation_t& operation) {
    const mtl::CMTLCommandArgs::ptr_t args = parse_arguments(operation);
    detail::settle_cut_send(args->GetString("sourceDataset"), operation.dataset,
                            args->GetString("baseSnapshot"),
                            optional_string(*args, "incrementalSnapshot").value_or(""),
                            args->GetBoolean("held"), operation.started_time);
}

// The names a completion holds: those its operation held.
std::vector<std::string> held_names(const database::share_operation_t& operation,
                                    const mtl::CMTLCommandArgs& args) {
    std::vector<std::string> names{operation.dataset, operation.zfs_dataset};
    if (operation.operation == kSend) {
        names.push_back(args.GetString("sourceDataset"));
    }
    return names;
}

// Why a record cannot be carried out as it reads; empty when it can.
std::string unreadable(const database::share_operation_t& operation) {
    for (const char* known : {kCreateShare, kUpdateShare, kRestore, kRemoveShare, kLoopBackup, kSend}) {
        if (operation.operation == known) {
            try {
                parse_arguments(operation);
                return "";
            } catch (const std::exception& e) {
                return "its arguments do not read: " + std::string(e.what());
            }
        }
    }
    return "the operation is not known";
}

void complete(const database::share_operation_t& operation) {
    const share_names_guard_t names(held_names(operation, *parse_arguments(operation)));
    if (operation.operation == kCreateShare) {
        complete_create_share(operation);
    } else if (operation.operation == kUpdateShare) {
        complete_update_share(operation);
    } else if (operation.operation == kRestore) {
        complete_restore(operation);
    } else if (operation.operation == kRemoveShare) {
        complete_remove_share(operation);
    } else if (operation.operation == kLoopBackup) {
        complete_loop_backup(operation);
    } else {
        complete_send(operation);
    }
    // A call that ran again cleared its own record already; the one it completed is done now.
    remove_mark(operation.row);
    database::delete_share_operation_row(operation.row, db());
}

void set_aside(int64_t row, const std::string& operation, const std::string& dataset,
               const std::string& reason) {
    log().error("The record %1 of %2 of share %3 does not read and is set aside: %4", std::to_string(row),
                operation, dataset, reason);
    try {
        database::set_aside_share_operation(row, reason, db());
        remove_mark(row);
    } catch (const std::exception& e) {
        log().error_with_exception("Failed to set aside the record %1 of share %2", std::to_string(row),
                                   dataset, e);
    }
}

}  // namespace

operation_record_t::operation_record_t(database::share_operation_t operation)
    : operation_(std::move(operation)) {
    if (!detail::share_guards_enabled()) {
        return;
    }
    try {
        operation_.row = database::store_share_operation(operation_, db());
        try {
            write_mark(operation_.row);
        } catch (const std::exception&) {
            // Unmarked, the row reads as that of an ended operation: deleted now, or at the start.
            try {
                database::delete_share_operation_row(operation_.row, db());
            } catch (const std::exception& again) {
                log().error_with_exception("Failed to clear the record of %1 of share %2",
                                           operation_.operation, operation_.dataset, again);
            }
            throw;
        }
        stored_ = true;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to record the start of %1 of share %2", operation_.operation,
                                operation_.dataset, e);
    }
}

operation_record_t::~operation_record_t() {
    if (!stored_ || open_) {
        return;
    }
    // The mark first: once it is gone the start knows that the operation ended, also when the
    // row cannot be deleted now.
    try {
        remove_mark(operation_.row);
    } catch (const std::exception& e) {
        log().error_with_exception("Failed to end the record of %1 of share %2", operation_.operation,
                                   operation_.dataset, e);
    }
    try {
        database::delete_share_operation_row(operation_.row, db());
    } catch (const std::exception& e) {
        log().error_with_exception("Failed to clear the record of %1 of share %2", operation_.operation,
                                   operation_.dataset, e);
    }
}

database::share_operation_t create_share_record(
    const std::string& shareDataset, const std::string& zfsDataset,
    const std::vector<std::string>& clientHosts, const boost::optional<std::string>& compression,
    const boost::optional<bool>& deduplication, const boost::optional<std::string>& mountPoint,
    const std::string& policyText, bool isEnabled, const boost::optional<SShareInfo>& existing,
    const boost::optional<SDatasetInfo>& row) {
    database::share_operation_t operation = operation_of(kCreateShare, shareDataset, zfsDataset);
    operation.old_mount_point = existing ? existing->mountPoint : row ? row->mountPoint : "";
    operation.new_mount_point = mountPoint                        ? *mountPoint
                                : row && !row->mountPoint.empty() ? row->mountPoint
                                                                  : "/" + zfsDataset;
    operation.host = util::str_join(clientHosts, ",");
    operation.made = row ? "" : zfsDataset;
    const mtl::CMTLCommandArgs::ptr_t args =
        settings_arguments(compression, deduplication, mountPoint, policyText, isEnabled);
    args->SetStringArray("clientHosts", clientHosts);
    operation.arguments = args->ToXml(features());
    return operation;
}

database::share_operation_t update_share_record(const SShareInfo& share,
                                                const boost::optional<std::string>& compression,
                                                const boost::optional<bool>& deduplication,
                                                const boost::optional<std::string>& mountPoint,
                                                const std::string& policyText, bool isEnabled) {
    database::share_operation_t operation = operation_of(kUpdateShare, share.dataset, share.zfsDataset);
    operation.old_mount_point = share.mountPoint;
    operation.new_mount_point = mountPoint ? *mountPoint : share.mountPoint;
    operation.host = share.host;
    operation.arguments =
        settings_arguments(compression, deduplication, mountPoint, policyText, isEnabled)->ToXml(features());
    return operation;
}

database::share_operation_t restore_record(const SShareInfo& share, const std::string& snapshot) {
    database::share_operation_t operation = operation_of(kRestore, share.dataset, share.zfsDataset);
    operation.old_mount_point = share.mountPoint;
    operation.new_mount_point = share.mountPoint;
    operation.host = share.host;
    operation.made = share.dataset + kCloneSeparator + snapshot;
    const mtl::CMTLCommandArgs::ptr_t args = mtl::CMTLCommandArgs::Create();
    args->SetString("snapshot", snapshot);
    operation.arguments = args->ToXml(features());
    return operation;
}

database::share_operation_t delete_share_record(const SShareInfo& share, bool withBackups) {
    database::share_operation_t operation = operation_of(kRemoveShare, share.dataset, share.zfsDataset);
    operation.old_mount_point = share.mountPoint;
    operation.host = share.host;
    const mtl::CMTLCommandArgs::ptr_t args = mtl::CMTLCommandArgs::Create();
    args->SetGuid("shareId", share.shareId);
    args->SetBoolean("withBackups", withBackups);
    operation.arguments = args->ToXml(features());
    return operation;
}

database::share_operation_t loop_backup_record(const std::string& dataset, const std::string& targetDataset,
                                               const std::string& targetPath, bool made,
                                               const std::string& snapshot) {
    database::share_operation_t operation = operation_of(kLoopBackup, dataset, targetDataset);
    operation.new_mount_point = targetPath;
    operation.made = made ? targetDataset : "";
    const mtl::CMTLCommandArgs::ptr_t args = mtl::CMTLCommandArgs::Create();
    if (!snapshot.empty()) {
        args->SetString("snapshot", snapshot);
    }
    operation.arguments = args->ToXml(features());
    return operation;
}

database::share_operation_t send_record(const std::string& sourceDataset, const std::string& targetDataset,
                                        const std::string& baseSnapshot,
                                        const std::string& incrementalSnapshot, bool held) {
    database::share_operation_t operation = operation_of(kSend, targetDataset, targetDataset);
    const std::string& sent = incrementalSnapshot.empty() ? baseSnapshot : incrementalSnapshot;
    operation.made = targetDataset + "@" + sent;
    const mtl::CMTLCommandArgs::ptr_t args = mtl::CMTLCommandArgs::Create();
    args->SetString("sourceDataset", sourceDataset);
    args->SetString("baseSnapshot", baseSnapshot);
    if (!incrementalSnapshot.empty()) {
        args->SetString("incrementalSnapshot", incrementalSnapshot);
    }
    args->SetBoolean("held", held);
    operation.arguments = args->ToXml(features());
    return operation;
}

boost::optional<util::CDateTime> began_send_into(const std::string& sourceDataset,
                                                 const std::string& targetDataset, const std::string& sent) {
    for (const database::share_operation_t& operation : database::load_share_operations(db())) {
        if (operation.operation != kSend || operation.dataset != targetDataset ||
            operation.made != targetDataset + "@" + sent) {
            continue;
        }
        try {
            const mtl::CMTLCommandArgs::ptr_t args = parse_arguments(operation);
            if (args->GetString("sourceDataset") == sourceDataset && !args->GetBoolean("held")) {
                return operation.started_time;
            }
        } catch (const std::exception& e) {
            log().warning_with_exception("The record of the send into %1 does not read", targetDataset, e);
        }
    }
    return boost::none;
}

void complete_unfinished_operations() {
    std::vector<database::unread_share_operation_t> unread;
    const std::vector<database::share_operation_t> operations =
        database::load_share_operations(db(), &unread);
    for (const database::unread_share_operation_t& row : unread) {
        set_aside(row.row, row.operation, row.dataset, row.reason);
    }
    // Without the folder the records are those of a service that made no marks: each counts as
    // unfinished.
    const bool marked = marks_folder_exists();
    std::set<int64_t> rows;
    for (const database::share_operation_t& operation : operations) {
        if (marked && !mark_exists(operation.row)) {
            log().message("The %1 of share %2, begun %3, ended before the start: its record goes",
                          operation.operation, operation.dataset, operation.started_time.ToString());
            try {
                database::delete_share_operation_row(operation.row, db());
            } catch (const std::exception& e) {
                log().error_with_exception("Failed to clear the record of %1 of share %2",
                                           operation.operation, operation.dataset, e);
            }
            continue;
        }
        const std::string damage = unreadable(operation);
        if (!damage.empty()) {
            set_aside(operation.row, operation.operation, operation.dataset, damage);
            continue;
        }
        rows.insert(operation.row);
        log().message("Completing the unfinished %1 of share %2, begun %3", operation.operation,
                      operation.dataset, operation.started_time.ToString());
        try {
            complete(operation);
            rows.erase(operation.row);
            log().message("Completed the unfinished %1 of share %2", operation.operation, operation.dataset);
        } catch (const std::exception& e) {
            log().error_with_exception("Failed to complete the unfinished %1 of share %2",
                                       operation.operation, operation.dataset, e);
        }
    }
    // Marks whose rows are gone: the row's deletion came after the mark's, or the mark outlived a
    // failed removal.
    for (const int64_t row : marked_rows()) {
        if (rows.count(row) == 0) {
            try {
                remove_mark(row);
            } catch (const std::exception& e) {
                log().warning_with_exception("Failed to remove the mark of the record %1",
                                             std::to_string(row), e);
            }
        }
    }
}

}  // namespace storage
