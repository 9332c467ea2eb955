#include "agents/zfs/zfs_pool.h"

#include <exception>
#include <utility>

#include <boost/optional.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "agents/framework/run_command.h"
#include "agents/zfs/zfs_exception.h"
#include "agents/zfs/zfs_lib_instance_handler.h"
#include "agents/zfs/zfs_lib_instance_handler_holder.h"
#include "agents/zfs/zfs_pool_iteration.h"

namespace zfssupport {
namespace {

void run_zpool(const std::vector<std::string>& arguments) {
    std::string error_output;
    std::string standard_output;
    posix::RunCommand("zpool", arguments, error_output, standard_output, 0, boost::none, true, true);
}

}  // namespace

std::vector<SZfsPoolInfo> CollectZfsPoolsInfo() {
    return CollectZfsPoolsInfo(std::string(), SZfsPoolInfoParts());
}

std::vector<SZfsPoolInfo> CollectZfsPoolsInfo(const std::string& only, const SZfsPoolInfoParts& parts) {
    const auto library = CZfsLibHandler::Create();
    const auto lib = CZfsLibInstanceHandlerHolder::GetInstance();
    std::vector<SZfsPoolInfo> pools;
    for (const auto& pool : ListZfsPools(library)) {
        const char* name = only.empty() ? nullptr : lib->zpool_get_name(pool->GetHandle());
        if (!only.empty() && (name == nullptr || only != name)) {
            continue;
        }
        pools.push_back(CollectZfsPoolInfo(pool, parts));
    }
    return pools;
}

SZfsPoolInfo CollectZfsPoolInfo(const boost::shared_ptr<CZfsPoolHandler>& pool,
                                const SZfsPoolInfoParts& parts) {
    CZfsPoolInfoCollector collector(pool, parts);
    collector.Collect();
    return collector.GetInfo();
}

std::vector<std::string> FindZfsDatasetSnapshots(const std::string& dataset) {
    std::vector<std::string> names;
    const auto library = CZfsLibHandler::Create();
    const auto handler = OpenZfsDatasetByName(*library, dataset);
    if (!handler || handler->GetLib()->zfs_get_type(handler->GetHandle()) == ZFS_TYPE_SNAPSHOT) {
        return names;
    }
    for (const auto& snapshot : ListZfsSnapshots(handler)) {
        names.push_back(GetZfsSnapshotInfo(snapshot).name);
    }
    return names;
}

void CreateZfsPool(const std::string& name, const std::vector<std::string>& devices, bool force) {
    try {
        if (devices.empty()) {
            throw exc::runtime_exc_t("Device list is empty.");
        }
        std::vector<std::string> arguments{"create"};
        if (force) {
            arguments.emplace_back("-f");
        }
        arguments.push_back(name);
        arguments.insert(arguments.end(), devices.begin(), devices.end());
        run_zpool(arguments);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to create ZFS pool [%1].", name, e);
    }
}

void DestroyZfsPool(const std::string& name) {
    try {
        run_zpool({"destroy", name});
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to destroy ZFS pool [%1].", name, e);
    }
}

// ---- CZfsPoolInfoCollector ---------------------------------------------------------------

CZfsPoolInfoCollector::CZfsPoolInfoCollector(boost::shared_ptr<CZfsPoolHandler> pool,
                                             const SZfsPoolInfoParts& parts)
    : pool_(std::move(pool)), parts_(parts) {}

void CZfsPoolInfoCollector::Collect() {
    try {
        CollectName();
        if (parts_.sizes) {
            CollectSizes();
        }
        if (parts_.datasets) {
            CollectDatasets();
        }
        if (parts_.devices) {
            CollectDevices();
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to collect information about zfs pool[%1].", info_.name, e);
    }
}

void CZfsPoolInfoCollector::CollectName() {
    try {
        const auto lib = CZfsLibInstanceHandlerHolder::GetInstance();
        const char* name = lib->zpool_get_name(pool_->GetHandle());
        if (name == nullptr) {
            ThrowZfsError(pool_->GetLibHandle(), std::string());
        }
        info_.name = name;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to grab zfs pool name.", e);
    }
}

void CZfsPoolInfoCollector::CollectSizes() {
    try {
        const auto lib = CZfsLibInstanceHandlerHolder::GetInstance();
        info_.usedSize = lib->zpool_get_prop_int(pool_->GetHandle(), ZPOOL_PROP_ALLOCATED, nullptr);
        ThrowIfZfsError(pool_->GetLibHandle(), "Failed to get zfs pool used size.");
        info_.capacity = lib->zpool_get_prop_int(pool_->GetHandle(), ZPOOL_PROP_SIZE, nullptr);
        ThrowIfZfsError(pool_->GetLibHandle(), "Failed to get zfs pool capacity.");
        info_.freeSize = lib->zpool_get_prop_int(pool_->GetHandle(), ZPOOL_PROP_FREE, nullptr);
        ThrowIfZfsError(pool_->GetLibHandle(), "Failed to get zfs pool free size.");
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to grab pool size info.", e);
    }
}

void CZfsPoolInfoCollector::CollectDatasets() {
    try {
        for (const auto& handler : ListZfsDatasets(pool_)) {
            info_.datasets.push_back(GetZfsDatasetInfo(handler));
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to grab zfs datasets for zfs pool: %1.", info_.name, e);
    }
}

void CZfsPoolInfoCollector::CollectDevices() {
    try {
        const auto lib = CZfsLibInstanceHandlerHolder::GetInstance();
        nvlist_t* config = lib->zpool_get_config(pool_->GetHandle(), nullptr);
        nvlist_t* tree = nullptr;
        if (lib->nvlist_lookup_nvlist(config, "vdev_tree", &tree) != 0) {
            throw exc::runtime_exc_t("Failed to invoke lookup_nvlist function.");
        }
        CollectDevicePaths(tree);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to grab devices for zfs pool: %1.", info_.name, e);
    }
}

void CZfsPoolInfoCollector::CollectDevicePaths(nvlist_t* list) {
    const auto lib = CZfsLibInstanceHandlerHolder::GetInstance();
    nvlist_t** children = nullptr;
    uint_t count = 0;
    if (lib->nvlist_lookup_nvlist_array(list, "children", &children, &count) == 0) {
        for (uint_t i = 0; i < count; ++i) {
            CollectDevicePaths(children[i]);
        }
        return;
    }
    const char* path = nullptr;
    if (lib->nvlist_lookup_string(list, "path", &path) == 0 && path != nullptr) {
        info_.devices.emplace_back(path);
    }
}

}  // namespace zfssupport
