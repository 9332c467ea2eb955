// The handlers of the methods that create, change, remove and list shares.
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/string_ops.h"
#include "CommonLib/text/string_split.h"
#include "scheduler/default_task_schedule.h"
#include "scheduler/policy_info.h"
#include "service/config/service_config.h"
#include "service/database/share_info.h"
#include "service/database/shares_table.h"
#include "service/handlers/handler_frame.h"
#include "service/handlers/handlers.h"
#include "service/scheduler/task_scheduler.h"
#include "service/storage/storage_manager.h"
#include "service/tpx_section.h"

namespace handlers {
namespace {

using detail::handler_frame_t;

std::string join_hosts(const std::vector<std::string>& hosts) {
    return util::str_join_comma(hosts, false);
}

}  // namespace

void HandleCreateShare(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out) {
    logging::log_section_t& log = service::tpx_section();
    std::string dataset;
    handler_frame_t("Create share", out)
        .run(
            [&] {
                dataset = in.GetMultibyte("dataset");
                // Without hosts the share would be exported to "*", every host that reaches the
                // NFS server: the caller has to name them.
                if (!in.HasArgument("clientHosts")) {
                    throw exc::runtime_exc_t("clientHosts not specified");
                }
                const std::vector<std::string> clientHosts = in.GetMultibyteArray("clientHosts");
                log.message("Share: %1 set client's host: %2", dataset, join_hosts(clientHosts));
                boost::optional<std::string> compression;
                if (in.HasArgument("compression")) {
                    compression = in.GetMultibyte("compression");
                    log.message("Share: %1 set compression: %2", dataset, *compression);
                }
                boost::optional<bool> deduplication;
                if (in.HasArgument("isDeduplication")) {
                    deduplication = in.GetBool("isDeduplication");
                    log.message("Share: %1 set deduplication: %2", dataset,
                                util::bool_to_string(*deduplication));
                }
                boost::optional<std::string> mountPoint;
                if (in.HasArgument("mountPoint")) {
                    mountPoint = in.GetMultibyte("mountPoint");
                    log.message("Share: %1 set mount point: %2", dataset, *mountPoint);
                }
                std::string policy = PolicyInfoToXml(SPolicyInfo());
                if (in.HasArgument("policy")) {
                    policy = in.GetMultibyte("policy");
                    log.message("Share: %1 set policy: %2", dataset, policy);
                }
                bool isEnabled = true;
                if (in.HasArgument("IsEnabled")) {
                    isEnabled = in.GetBool("IsEnabled");
                    log.message("Share: %1 set enable: %2", dataset, util::bool_to_string(isEnabled));
                }
                bool doNotThrowIfExist = true;
                if (in.HasArgument("doNotThrowIfExist")) {
                    doNotThrowIfExist = in.GetBool("doNotThrowIfExist");
                    log.message("Share: %1: doNotThrowIfExist: %2", dataset,
                                util::bool_to_string(doNotThrowIfExist));
                }
                const SShareInfo share =
                    storage::CreateShare(dataset, dataset, clientHosts, compression, deduplication,
                                         mountPoint, policy, isEnabled, doNotThrowIfExist);
                CTaskScheduler::Instance().ScheduleShareTasks(share, GetDefaultTaskSchedule());
                out.SetMultibyte("shareInfo", ShareInfoToXml(share));
            },
            [&](const std::string& what) {
                return format_positional("Failed to create share %1 due to: %2", dataset, what);
            });
}

void HandleCreateTemporaryShare(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out) {
    logging::log_section_t& log = service::tpx_section();
    std::string dataset;
    handler_frame_t("Create temporary share from existing share", out)
        .run(
            [&] {
                dataset = in.GetMultibyte("dataset");
                const std::string sourceDataset = in.GetMultibyte("sourceDataset");
                log.message("Source dataset is: %1", sourceDataset);
                const std::string sourceSnapshot = in.GetMultibyte("sourceSnapshot");
                log.message("Source snapshot is: %1", sourceSnapshot);
                const boost::optional<SShareInfo> source =
                    database::LoadShare(sourceDataset, CServiceConfig::Instance().GetDatabasePath());
                if (!source) {
                    throw exc::runtime_exc_t("Source share %1 doesn't exist", sourceDataset);
                }
                std::vector<std::string> clientHosts;
                if (in.HasArgument("clientHosts")) {
                    clientHosts = in.GetMultibyteArray("clientHosts");
                } else {
                    util::str_split_nocase(source->host, ",", clientHosts);
                }
                log.message("Share: %1 set client's host: %2", dataset, join_hosts(clientHosts));
                boost::optional<std::string> compression;
                if (in.HasArgument("compression")) {
                    compression = in.GetMultibyte("compression");
                } else if (!source->compression.empty()) {
                    compression = source->compression;
                }
                log.message("Share: %1 set compression: %2", dataset, compression.value_or(""));
                const bool deduplication = in.HasArgument("isDeduplication") ? in.GetBool("isDeduplication")
                                                                             : source->isDeduplication;
                log.message("Share: %1 set deduplication: %2", dataset, util::bool_to_string(deduplication));
                boost::optional<SSessionInfo> session;
                const SShareInfo share = storage::CreateTemporaryShare(
                    dataset, sourceDataset, sourceSnapshot, clientHosts, compression, deduplication, session);
                out.SetUInt64("sequenceNumber", session->seqNumber);
                out.SetMultibyte("shareInfo", ShareInfoToXml(share));
            },
            [&](const std::string& what) {
                return format_positional("Failed to create share %1 due to: %2", dataset, what);
            });
}

void HandleUpdateShare(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out) {
    logging::log_section_t& log = service::tpx_section();
    std::string dataset;
    handler_frame_t("Update share", out)
        .run(
            [&] {
                dataset = in.GetMultibyte("dataset");
                log.message("Update share %1", dataset);
                boost::optional<std::string> compression;
                if (in.HasArgument("compression")) {
                    compression = in.GetMultibyte("compression");
                    log.message("Updating share %1 compression %2", dataset, *compression);
                }
                boost::optional<bool> deduplication;
                if (in.HasArgument("isDeduplication")) {
                    deduplication = in.GetBool("isDeduplication");
                    log.message("Updating share %1 isDeduplication %2", dataset,
                                util::bool_to_string(*deduplication));
                }
                std::string policy;
                if (in.HasArgument("policy")) {
                    policy = in.GetMultibyte("policy");
                    log.message("Updating share %1 policy %2", dataset, policy);
                }
                boost::optional<std::string> mountPoint;
                if (in.HasArgument("mountPoint")) {
                    mountPoint = in.GetMultibyte("mountPoint");
                    log.message("Share: %1 set mount point: %2", dataset, *mountPoint);
                }
                bool isEnabled = true;
                if (in.HasArgument("IsEnabled")) {
                    isEnabled = in.GetBool("IsEnabled");
                    log.message("Updating share %1 enable %2", dataset, util::bool_to_string(isEnabled));
                }
                const SShareInfo share = storage::UpdateSharePolicy(dataset, compression, deduplication,
                                                                    mountPoint, policy, isEnabled);
                CTaskScheduler::Instance().ScheduleShareTasks(share, GetDefaultTaskSchedule());
                out.SetMultibyte("shareInfo", ShareInfoToXml(share));
            },
            [&](const std::string& what) {
                return format_positional("Failed to update share %1 due to: %2", dataset, what);
            });
}

void HandleRemoveShare(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out) {
    std::string dataset;
    handler_frame_t("Remove share", out)
        .run(
            [&] {
                const bool withBackups = in.HasArgument("withBackups") ? in.GetBool("withBackups") : false;
                const bool doNotThrow = in.HasArgument("doNotThrow") ? in.GetBool("doNotThrow") : true;
                boost::optional<SShareInfo> removed;
                if (in.HasArgument("dataset")) {
                    dataset = in.GetMultibyte("dataset");
                    removed = storage::RemoveShare(dataset, withBackups, doNotThrow);
                } else if (in.HasArgument("shareId")) {
                    removed = storage::RemoveShareById(in.GetGuid("shareId"), withBackups, doNotThrow);
                    dataset = removed->dataset;
                } else {
                    throw exc::runtime_exc_t("Share identifier ('dataset' or 'shareId') not specified");
                }
                CTaskScheduler::Instance().RemoveShareTasks(*removed);
                out.SetMultibyte("shareInfo", ShareInfoToXml(*removed));
            },
            [&](const std::string& what) {
                return format_positional("Failed to remove share %1 due to: %2", dataset, what);
            });
}

void HandleRemoveAllShares(const wrap::CInvokeInputArgs&, wrap::CInvokeOutputArgsBuilder& out) {
    handler_frame_t("Remove all", out)
        .run(
            [&] {
                const std::string list = ShareInfoListToXml(storage::RemoveAllShares());
                CTaskScheduler::Instance().RemoveAllTasks();
                out.SetMultibyte("shareInfoList", list);
            },
            [](const std::string& what) { return format_positional("Failed to remove shares", what); });
}

void HandleGetShareInfo(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out) {
    std::string dataset;
    handler_frame_t("Get share info", out)
        .run(
            [&] {
                dataset = in.GetMultibyte("dataset");
                service::tpx_section().message("Get info for share %1", dataset);
                out.SetMultibyte("shareInfo", ShareInfoToXml(storage::GetShare(dataset)));
            },
            [&](const std::string& what) {
                return format_positional("Failed to get share %1 due to: %2", dataset, what);
            });
}

void HandleEnumShares(const wrap::CInvokeInputArgs&, wrap::CInvokeOutputArgsBuilder& out) {
    handler_frame_t("Enum shares", out)
        .run([&] { out.SetMultibyte("shareInfoList", ShareInfoListToXml(storage::GetShares())); },
             [](const std::string& what) {
                 return format_positional("Failed to enumerate shares due to: %1", what);
             });
}

void HandleCanCreateShare(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out) {
    std::string dataset;
    handler_frame_t("Can create share", out)
        .run(
            [&] {
                dataset = in.GetMultibyte("dataset");
                service::tpx_section().message("Check if share %1 can be created", dataset);
                if (database::IsShareExist(dataset, CServiceConfig::Instance().GetDatabasePath())) {
                    out.SetMultibyte("reason", format_positional("Share %1 already exists", dataset));
                    out.SetBool("canBeCreated", false);
                } else {
                    out.SetMultibyte("reason", "");
                    out.SetBool("canBeCreated", true);
                }
            },
            [&](const std::string& what) {
                return format_positional("Operation for share %1 failed due to: %2", dataset, what);
            });
}

}  // namespace handlers
