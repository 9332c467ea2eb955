#include "service/storage/operation_record.h"

#include <exception>
#include <utility>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/string_ops.h"
#include "CommonLib/text/string_split.h"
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
const char* const kCloneSeparator = ":_:";

logging::log_section_t& log() {
    return service::tpx_section();
}

// The database path as the operations fetch it, through the database step seam.
std::string db() {
    return detail::database_step_path();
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

void complete(const database::share_operation_t& operation) {
    const share_names_guard_t names({operation.dataset, operation.zfs_dataset});
    if (operation.operation == kCreateShare) {
        complete_create_share(operation);
    } else if (operation.operation == kUpdateShare) {
        complete_update_share(operation);
    } else if (operation.operation == kRestore) {
        complete_restore(operation);
    } else if (operation.operation == kRemoveShare) {
        complete_remove_share(operation);
    } else {
        throw exc::runtime_exc_t("Unknown operation %1", operation.operation);
    }
    // A call that ran again cleared it already; the others are done now.
    database::delete_share_operation(operation.dataset, db());
}

}  // namespace

operation_record_t::operation_record_t(database::share_operation_t operation)
    : operation_(std::move(operation)) {
    if (!detail::share_guards_enabled()) {
        return;
    }
    try {
        database::store_share_operation(operation_, db());
        stored_ = true;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to record the start of %1 of share %2", operation_.operation,
                                operation_.dataset, e);
    }
}

operation_record_t::~operation_record_t() {
    if (!stored_) {
        return;
    }
    try {
        database::delete_share_operation(operation_.dataset, db());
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

void complete_unfinished_operations() {
    for (const database::share_operation_t& operation : database::load_share_operations(db())) {
        log().message("Completing the unfinished %1 of share %2, begun %3", operation.operation,
                      operation.dataset, operation.started_time.ToString());
        try {
            complete(operation);
            log().message("Completed the unfinished %1 of share %2", operation.operation, operation.dataset);
        } catch (const std::exception& e) {
            log().error_with_exception("Failed to complete the unfinished %1 of share %2",
                                       operation.operation, operation.dataset, e);
        }
    }
}

}  // namespace storage
