#include "agents/nfs/nfs_mtl_commands_dispatcher.h"

#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/optional.hpp>

#include "CommonLib/text/number_text.h"
#include "CommonLib/threads/stop_evt.h"
#include "agents/framework/mtl_command_methods.h"
#include "agents/nfs/export_fs.h"
#include "agents/nfs/servicemgrlib/service_manager.h"
#include "nfs_model/nfs_model_args.h"

namespace nfssupport {
namespace nfsmtl {
namespace interaction {
namespace {

using args_t = CNfsMtlCommandsDispatcher::args_t;
using result_t = CNfsMtlCommandsDispatcher::result_t;

boost::optional<util::CDateTime> optional_time(const mtl::CMTLCommandArgs& args, const std::string& key) {
    if (!args.Contains(key)) {
        return boost::none;
    }
    return args.GetDateTime(key);
}

const method_entry_t<CNfsMtlCommandsDispatcher> kMethods[] = {
    {"Exit", &CNfsMtlCommandsDispatcher::Exit},
    {"StartNfsServer", &CNfsMtlCommandsDispatcher::StartNfsServer},
    {"StopNfsServer", &CNfsMtlCommandsDispatcher::StopNfsServer},
    {"RestartNfsServer", &CNfsMtlCommandsDispatcher::RestartNfsServer},
    {"GetNfsServerStatus", &CNfsMtlCommandsDispatcher::GetNfsServerStatus},
    {"GetNfsServerInfo", &CNfsMtlCommandsDispatcher::GetNfsServerInfo},
    {"ListExports", &CNfsMtlCommandsDispatcher::ListExports},
    {"ExportDir", &CNfsMtlCommandsDispatcher::ExportDir},
    {"UnexportDir", &CNfsMtlCommandsDispatcher::UnexportDir},
    {"RemoveClientEntry", &CNfsMtlCommandsDispatcher::RemoveClientEntry},
    {"ExportAll", &CNfsMtlCommandsDispatcher::ExportAll},
    {"UnexportAll", &CNfsMtlCommandsDispatcher::UnexportAll},
    {"GetExportStatistics", &CNfsMtlCommandsDispatcher::GetExportStatistics},
};

}  // namespace

CNfsMtlCommandsDispatcher::CNfsMtlCommandsDispatcher(const std::shared_ptr<CNfsAgent>& agent)
    : CBaseMtlCommandsDispatcher(agent), agent_(agent) {}

result_t CNfsMtlCommandsDispatcher::Dispatch(const mtl::CMTLCommand::ptr_t& command) {
    return DispatchToMethods(*this, kMethods, command);
}

result_t CNfsMtlCommandsDispatcher::Exit(const args_t&) {
    return with_context("Failed to stop NFS agent.", [&] {
        synch::GetAppStopEvt().Signal();
        return succeeded();
    });
}

result_t CNfsMtlCommandsDispatcher::StartNfsServer(const args_t&) {
    return with_context("Failed to start NFS server.", [&] {
        CNfsServer::Instance()->Start();
        return succeeded();
    });
}

result_t CNfsMtlCommandsDispatcher::StopNfsServer(const args_t&) {
    return with_context("Failed to stop NFS server.", [&] {
        CNfsServer::Instance()->Stop();
        return succeeded();
    });
}

result_t CNfsMtlCommandsDispatcher::RestartNfsServer(const args_t&) {
    return with_context("Failed to restart NFS server.", [&] {
        CNfsServer::Instance()->Restart();
        return succeeded();
    });
}

result_t CNfsMtlCommandsDispatcher::GetNfsServerStatus(const args_t&) {
    return with_context("Failed to get NFS server status.", [&] {
        const args_t out = mtl::CMTLCommandArgs::Create();
        out->SetString("status", servicemgrlib::ServiceStatusToString(CNfsServer::Instance()->GetStatus()));
        return succeeded(out);
    });
}

result_t CNfsMtlCommandsDispatcher::GetNfsServerInfo(const args_t&) {
    return with_context("Failed to get NFS server info.",
                        [&] { return succeeded(WriteNfsVersions(CNfsServer::Instance()->GetVersions())); });
}

result_t CNfsMtlCommandsDispatcher::ListExports(const args_t&) {
    return with_context("Failed to list NFS shares.", [&] {
        return succeeded(WriteNfsExportPoints(CExportFs::Instance()->ListExports()));
    });
}

result_t CNfsMtlCommandsDispatcher::ExportDir(const args_t& args) {
    return with_context("Failed to export NFS share.", [&] {
        const SNfsExportPoint point = ReadNfsExportPoint(*args);
        CExportFs::Instance()->ExportDir(point);
        return succeeded();
    });
}

result_t CNfsMtlCommandsDispatcher::UnexportDir(const args_t& args) {
    return with_context("Failed to unexport NFS share.", [&] {
        const std::string path = args->GetString("path");
        CExportFs::Instance()->UnexportDir(path);
        return succeeded();
    });
}

result_t CNfsMtlCommandsDispatcher::RemoveClientEntry(const args_t& args) {
    return with_context("Failed to remove NFS client entry.", [&] {
        const std::string path = args->GetString("path");
        const std::string client = args->GetString("client");
        CExportFs::Instance()->RemoveClientEntry(path, client);
        return succeeded();
    });
}

result_t CNfsMtlCommandsDispatcher::ExportAll(const args_t&) {
    return with_context("Failed to export all NFS shares.", [&] {
        CExportFs::Instance()->ExportAll();
        return succeeded();
    });
}

result_t CNfsMtlCommandsDispatcher::UnexportAll(const args_t&) {
    return with_context("Failed to unexport all NFS shares.", [&] {
        CExportFs::Instance()->UnexportAll();
        return succeeded();
    });
}

result_t CNfsMtlCommandsDispatcher::GetExportStatistics(const args_t& args) {
    return with_context("Failed to get NFS clients statistics.", [&] {
        const boost::optional<util::CDateTime> since = optional_time(*args, "since");
        const boost::optional<util::CDateTime> until = optional_time(*args, "until");
        return succeeded(WriteNfsStatistics(CExportFs::Instance()->GetClientsStatistics(since, until)));
    });
}

}  // namespace interaction
}  // namespace nfsmtl

mtl::CMTLCommandArgs::ptr_t WriteNfsVersions(const NfsVersionMap& versions) {
    auto list = boost::make_shared<std::vector<mtl::CMTLCommandArgs::ptr_t>>();
    for (const auto& entry : versions) {
        std::string text = util::to_string(static_cast<unsigned>(entry.first.Major));
        if (entry.first.Minor != 0) {
            text += "." + util::to_string(static_cast<unsigned>(entry.first.Minor));
        }
        const mtl::CMTLCommandArgs::ptr_t one = mtl::CMTLCommandArgs::Create();
        one->SetString("version", text);
        one->SetBoolean("support", entry.second);
        list->push_back(one);
    }
    const mtl::CMTLCommandArgs::ptr_t out = mtl::CMTLCommandArgs::Create();
    out->SetMtlArgsArray("versions", list);
    return out;
}

}  // namespace nfssupport
