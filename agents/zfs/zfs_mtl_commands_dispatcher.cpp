#include "agents/zfs/zfs_mtl_commands_dispatcher.h"

#include <strings.h>

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/threads/stop_evt.h"
#include "agents/framework/agent_log_sections.h"
#include "agents/zfs/zfs_dataset_ref.h"
#include "agents/zfs/zfs_mountpoint.h"

namespace zfssupport {
namespace zfsmtl {
namespace interaction {
namespace {

using args_t = CZfsMtlCommandsDispatcher::args_t;
using result_t = CZfsMtlCommandsDispatcher::result_t;

bool equals_nocase(const std::string& a, const std::string& b) {
    return ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

result_t succeeded(const args_t& out = mtl::CMTLCommandArgs::Create()) {
    return mtl::CMTLCommandResult::CreateSucceeded(out);
}

// The method's body with its context text added as a trace line to any failure.
template <typename Body>
result_t with_context(const char* context, Body&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace(context, e);
    }
}

using method_t = result_t (*)(CZfsMtlCommandsDispatcher&, const args_t&);

struct method_entry_t {
    const char* name;
    method_t call;
};

// The methods in the order in which their names are compared.
const method_entry_t kMethods[] = {
    {"CreatePool", [](CZfsMtlCommandsDispatcher& d, const args_t& a) { return d.CreatePool(a); }},
    {"DestroyPool", [](CZfsMtlCommandsDispatcher& d, const args_t& a) { return d.DestroyPool(a); }},
    {"ListPools", [](CZfsMtlCommandsDispatcher& d, const args_t& a) { return d.ListPools(a); }},
    {"CreateDataset", [](CZfsMtlCommandsDispatcher& d, const args_t& a) { return d.CreateDataset(a); }},
    {"RemoveDataset", [](CZfsMtlCommandsDispatcher& d, const args_t& a) { return d.RemoveDataset(a); }},
    {"MountDataset", [](CZfsMtlCommandsDispatcher& d, const args_t& a) { return d.MountDataset(a); }},
    {"UnmountDataset", [](CZfsMtlCommandsDispatcher& d, const args_t& a) { return d.UnmountDataset(a); }},
    {"UnmountAllDataset",
     [](CZfsMtlCommandsDispatcher& d, const args_t& a) { return d.UnmountAllDataset(a); }},
    {"ListDatasets", [](CZfsMtlCommandsDispatcher& d, const args_t& a) { return d.ListDatasets(a); }},
    {"GetDatasetInfo", [](CZfsMtlCommandsDispatcher& d, const args_t& a) { return d.GetDatasetInfo(a); }},
    {"SetDatasetCompression",
     [](CZfsMtlCommandsDispatcher& d, const args_t& a) { return d.SetDatasetCompression(a); }},
    {"SetDatasetDeduplication",
     [](CZfsMtlCommandsDispatcher& d, const args_t& a) { return d.SetDatasetDeduplication(a); }},
    {"SetDatasetMountpoint",
     [](CZfsMtlCommandsDispatcher& d, const args_t& a) { return d.SetDatasetMountpoint(a); }},
    {"ListSnapshots", [](CZfsMtlCommandsDispatcher& d, const args_t& a) { return d.ListSnapshots(a); }},
    {"Exit", [](CZfsMtlCommandsDispatcher& d, const args_t&) { return d.Exit(); }},
};

}  // namespace

CZfsMtlCommandsDispatcher::CZfsMtlCommandsDispatcher(const std::shared_ptr<CZfsAgent>& agent)
    : CBaseMtlCommandsDispatcher(agent), agent_(agent) {}

result_t CZfsMtlCommandsDispatcher::Dispatch(const mtl::CMTLCommand::ptr_t& command) {
    const std::string class_name = command->GetClass();
    const std::string method = command->GetMethod();
    try {
        if (result_t result = CBaseMtlCommandsDispatcher::Dispatch(command)) {
            return result;
        }
        if (!equals_nocase(class_name, agent_->GetCommandClass())) {
            throw exc::runtime_exc_t("Unsupported command class %1.", class_name);
        }
        for (const method_entry_t& entry : kMethods) {
            if (equals_nocase(method, entry.name)) {
                return entry.call(*this, command->GetArgs());
            }
        }
        throw exc::runtime_exc_t("Unsupported command method %1.", method);
    } catch (const std::exception& e) {
        program_log().warning_with_exception("Failed to execute command [%1.%2]", class_name, method, e);
        return mtl::CMTLCommandResult::CreateFailed(e);
    }
}

// ---- Pools ---------------------------------------------------------------------------------

result_t CZfsMtlCommandsDispatcher::CreatePool(const args_t& args) {
    return with_context("Failed to create ZFS pool.", [&] {
        const std::string name = args->GetString("poolName");
        const auto devices = args->GetStringArray("poolDevices");
        const bool force = args->GetBoolean("force");
        CreateZfsPool(name, std::vector<std::string>(devices->begin(), devices->end()), force);
        return succeeded();
    });
}

result_t CZfsMtlCommandsDispatcher::DestroyPool(const args_t& args) {
    return with_context("Failed to destroy ZFS pool.", [&] {
        DestroyZfsPool(args->GetString("poolName"));
        return succeeded();
    });
}

result_t CZfsMtlCommandsDispatcher::ListPools(const args_t&) {
    return with_context("Failed to get ZFS pools.", [&] {
        const auto pools = boost::make_shared<std::vector<args_t>>();
        for (const SZfsPoolInfo& pool : CollectZfsPoolsInfo()) {
            program_log().message("Found ZFS pool with name [%1].", pool.name);
            pools->push_back(WriteZfsPool(pool));
        }
        const args_t out = mtl::CMTLCommandArgs::Create();
        out->SetMtlArgsArray("pools", pools);
        return succeeded(out);
    });
}

// ---- Datasets ------------------------------------------------------------------------------

result_t CZfsMtlCommandsDispatcher::CreateDataset(const args_t& args) {
    return with_context("Failed to create ZFS dataset.", [&] {
        CreateZfsDataset(args->GetString("datasetName"));
        return succeeded();
    });
}

result_t CZfsMtlCommandsDispatcher::RemoveDataset(const args_t& args) {
    return with_context("Failed to remove ZFS dataset.", [&] {
        RemoveZfsDataset(args->GetString("datasetName"));
        return succeeded();
    });
}

result_t CZfsMtlCommandsDispatcher::MountDataset(const args_t& args) {
    return with_context("Failed to mount ZFS dataset.", [&] {
        const std::string name = args->GetString("datasetName");
        const std::string path = args->GetString("path");
        const bool permanent = args->GetBoolean("permanent", false);
        FindZfsDataset(name).dataset->Mount(path, permanent);
        return succeeded();
    });
}

result_t CZfsMtlCommandsDispatcher::UnmountDataset(const args_t& args) {
    return with_context("Failed to unmount ZFS dataset.", [&] {
        const std::string name = args->GetString("datasetName");
        const std::string path = args->GetString("path");
        FindZfsDataset(name).dataset->Unmount(path);
        return succeeded();
    });
}

result_t CZfsMtlCommandsDispatcher::UnmountAllDataset(const args_t& args) {
    return with_context("Failed to unmount ZFS dataset.", [&] {
        FindZfsDataset(args->GetString("datasetName")).dataset->UnmountAll();
        return succeeded();
    });
}

result_t CZfsMtlCommandsDispatcher::ListDatasets(const args_t& args) {
    return with_context("Failed to get ZFS datasets.", [&] {
        const std::string pool = args->GetString("poolName", std::string());
        const auto datasets = boost::make_shared<std::vector<args_t>>();
        for (const SZfsDatasetInfo& dataset : ListAllZfsDatasets()) {
            if (!pool.empty() && dataset.poolName != pool) {
                continue;
            }
            program_log().message("Found ZFS dataset with name [%1].", dataset.name);
            datasets->push_back(WriteZfsDataset(dataset));
        }
        const args_t out = mtl::CMTLCommandArgs::Create();
        out->SetMtlArgsArray("datasets", datasets);
        return succeeded(out);
    });
}

result_t CZfsMtlCommandsDispatcher::GetDatasetInfo(const args_t& args) {
    return with_context("Failed to get ZFS dataset info.", [&] {
        return succeeded(WriteZfsDataset(FindZfsDataset(args->GetString("datasetName")).dataset->GetInfo()));
    });
}

result_t CZfsMtlCommandsDispatcher::SetDatasetCompression(const args_t& args) {
    return with_context("Failed to set ZFS dataset compression.", [&] {
        const std::string name = args->GetString("datasetName");
        const std::string compression = args->GetString("compression");
        FindZfsDataset(name).dataset->SetCompression(compression);
        return succeeded();
    });
}

result_t CZfsMtlCommandsDispatcher::SetDatasetDeduplication(const args_t& args) {
    return with_context("Failed to set ZFS dataset deduplication.", [&] {
        const std::string name = args->GetString("datasetName");
        const bool on = args->GetBoolean("deduplication");
        FindZfsDataset(name).dataset->SetDeduplication(on);
        return succeeded();
    });
}

result_t CZfsMtlCommandsDispatcher::SetDatasetMountpoint(const args_t& args) {
    return with_context("Failed to set ZFS dataset mountpoint.", [&] {
        const std::string name = args->GetString("datasetName");
        const std::string path = args->GetString("path");
        const std::string type = args->GetString("type");
        const SZfsDatasetRef ref = FindZfsDataset(name);
        ref.dataset->SetMountpoint(ZfsMountpointTypeFromString(type), path);
        return succeeded();
    });
}

// ---- Snapshots -----------------------------------------------------------------------------

result_t CZfsMtlCommandsDispatcher::ListSnapshots(const args_t& args) {
    return with_context("Failed to get ZFS snapshots.", [&] {
        const std::string dataset = args->GetString("datasetName");
        const std::vector<std::string> names = FindZfsDatasetSnapshots(dataset);
        for (const std::string& name : names) {
            program_log().message("Found ZFS snapshot with name [%1] for dataset [%2].", name, dataset);
        }
        const args_t out = mtl::CMTLCommandArgs::Create();
        out->SetStringArray("snapshots", names);
        return succeeded(out);
    });
}

result_t CZfsMtlCommandsDispatcher::Exit() {
    return with_context("Failed to stop ZFS agent.", [&] {
        synch::GetAppStopEvt().Signal();
        return succeeded();
    });
}

void CZfsMtlCommandsDispatcher::ResetIdleTimer(const args_t& args) {
    if (args && args->Contains("operationTimeoutSec")) {
        agent_->ResetIdleTimer(args->GetInt64("operationTimeoutSec"));
    } else {
        agent_->ResetIdleTimer();
    }
}

// ---- Writers -------------------------------------------------------------------------------

args_t CZfsMtlCommandsDispatcher::WriteZfsPool(const SZfsPoolInfo& pool) {
    const args_t out = mtl::CMTLCommandArgs::Create();
    out->SetString("name", pool.name);
    out->SetStringArray("devices", pool.devices);
    out->SetUInt64("usedSize", pool.usedSize);
    out->SetUInt64("freeSize", pool.freeSize);
    out->SetUInt64("capacity", pool.capacity);
    return out;
}

args_t CZfsMtlCommandsDispatcher::WriteZfsDataset(const SZfsDatasetInfo& dataset) {
    const args_t out = mtl::CMTLCommandArgs::Create();
    out->SetString("name", dataset.name);
    out->SetString("poolName", dataset.poolName);
    out->SetBoolean("isSnapshot", dataset.isSnapshot);
    out->SetUInt64("usedSpace", dataset.usedSpace);
    out->SetUInt64("availableSpace", dataset.availableSpace);
    out->SetString("compression", dataset.compression);
    out->SetBoolean("dedup", dataset.dedup);
    out->SetBoolean("encryption", dataset.encryption);
    out->SetBoolean("isMounted", dataset.isMounted);
    if (!dataset.isSnapshot) {
        const args_t mountpoint = mtl::CMTLCommandArgs::Create();
        mountpoint->SetString("type", ZfsMountpointTypeToString(dataset.mountpoint.type));
        mountpoint->SetString("path", dataset.mountpoint.path);
        mountpoint->SetStringArray("activeMountpoints", dataset.mountpoint.activeMountpoints);
        out->SetMtlArgs("mountpoint", mountpoint);
    }
    return out;
}

std::vector<SZfsDatasetInfo> CZfsMtlCommandsDispatcher::ListAllZfsDatasets() {
    std::vector<SZfsDatasetInfo> datasets;
    for (const SZfsPoolInfo& pool : CollectZfsPoolsInfo()) {
        datasets.insert(datasets.end(), pool.datasets.begin(), pool.datasets.end());
    }
    return datasets;
}

}  // namespace interaction
}  // namespace zfsmtl
}  // namespace zfssupport
