#include "agents/zfs/zfs_dataset.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/number_text.h"
#include "agents/zfs/zfs_dataset_ref.h"
#include "agents/zfs/zfs_exception.h"
#include "agents/zfs/zfs_lib_instance_handler.h"
#include "agents/zfs/zfs_lib_instance_handler_holder.h"

namespace zfssupport {

void CreateZfsDataset(const std::string& name) {
    try {
        const auto lib = CZfsLibInstanceHandlerHolder::GetInstance();
        const auto library = CZfsLibHandler::Create();
        if (lib->zfs_create(library->GetHandle(), name.c_str(), ZFS_TYPE_FILESYSTEM, nullptr) != 0) {
            ThrowZfsError(library->GetHandle(), std::string());
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to create ZFS dataset [%1].", name, e);
    }
}

void RemoveZfsDataset(const std::string& name) {
    try {
        const auto lib = CZfsLibInstanceHandlerHolder::GetInstance();
        const auto library = CZfsLibHandler::Create();
        zfs_handle_t* dataset = lib->zfs_open(library->GetHandle(), name.c_str(), ZFS_TYPE_FILESYSTEM);
        if (dataset == nullptr) {
            ThrowZfsError(library->GetHandle(), "Failed to open ZFS dataset.");
        }
        const int result = lib->zfs_destroy(dataset, B_FALSE);
        lib->zfs_close(dataset);
        if (result != 0) {
            ThrowZfsError(library->GetHandle(), "Failed to destroy ZFS dataset.");
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to remove ZFS dataset [%1].", name, e);
    }
}

SZfsDatasetRef FindZfsDataset(const std::string& name) {
    try {
        SZfsDatasetRef ref;
        ref.lib = CZfsLibHandler::Create();
        // Opened by its name: the cost does not grow with the datasets and snapshots of the host.
        const auto handler = OpenZfsDatasetByName(*ref.lib, name);
        if (!handler) {
            throw exc::runtime_exc_t("Cannot find ZFS dataset [%1]", name);
        }
        zpool_handle_t* pool = handler->GetLib()->zfs_get_pool_handle(handler->GetHandle());
        if (pool == nullptr) {
            ThrowZfsError(*ref.lib, "Failed to open zfs pool");
        }
        ref.pool = boost::make_shared<CZfsPoolHandler>(pool, handler);
        ref.dataset = boost::make_shared<CZfsDataset>(handler);
        return ref;
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to create ZFS wrapper for dataset [%1].", name, e);
    }
}

// ---- CZfsDataset -------------------------------------------------------------------------

CZfsDataset::CZfsDataset(boost::shared_ptr<CZfsHandler> handler) : handler_(std::move(handler)) {}

SZfsDatasetInfo CZfsDataset::GetInfo() const {
    try {
        return GetZfsDatasetInfo(handler_);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to get ZFS dataset info.", e);
    }
}

std::string CZfsDataset::GetPropertyName(int property) const {
    try {
        const auto lib = CZfsLibInstanceHandlerHolder::GetInstance();
        const char* name = lib->zfs_prop_to_name(static_cast<zfs_prop_t>(property));
        if (name == nullptr) {
            ThrowIfZfsError(handler_->GetLibHandle(), "Failed to get ZFS property name.");
            throw exc::runtime_exc_t("Unknown ZFS property.");
        }
        return name;
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to get name for property id. [%1].", util::to_string<int>(property),
                                  e);
    }
}

void CZfsDataset::SetProperty(int property, const std::string& value) {
    try {
        const std::string name = GetPropertyName(property);
        const auto lib = CZfsLibInstanceHandlerHolder::GetInstance();
        if (lib->zfs_prop_set(handler_->GetHandle(), name.c_str(), value.c_str()) != 0) {
            ThrowIfZfsError(handler_->GetLibHandle(), "Failed to set ZFS dataset property.");
            // A refusal the library left no error for is still a refusal.
            throw exc::runtime_exc_t("Failed to set ZFS dataset property.");
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to set string value with property id. [%1].",
                                  util::to_string<int>(property), e);
    }
}

void CZfsDataset::SetCompression(const std::string& value) {
    try {
        SetProperty(ZFS_PROP_COMPRESSION, value);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to set ZFS dataset compression.", e);
    }
}

void CZfsDataset::SetDeduplication(bool on) {
    try {
        SetProperty(ZFS_PROP_DEDUP, on ? "on" : "off");
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to set ZFS dataset dedup.", e);
    }
}

void CZfsDataset::SetMountpoint(ZfsMountpointType type, const std::string& path) {
    try {
        std::string value;
        if (type == ZfsMountpointType::ELegacy) {
            value = ZfsMountpointTypeToString(ZfsMountpointType::ELegacy);
        } else if (!path.empty() && type != ZfsMountpointType::ENone) {
            value = path;
        } else {
            value = ZfsMountpointTypeToString(ZfsMountpointType::ENone);
        }
        SetProperty(ZFS_PROP_MOUNTPOINT, value);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to set ZFS dataset mountpoint.", e);
    }
}

void CZfsDataset::Mount(const std::string& path, bool permanent) {
    try {
        if (path.empty()) {
            throw exc::runtime_exc_t("Unable to mount dataset on empty path.");
        }
        const auto lib = CZfsLibInstanceHandlerHolder::GetInstance();
        if (permanent) {
            SetProperty(ZFS_PROP_MOUNTPOINT, path);
            // A mountpoint property that changes mounts the dataset at its new place; a second
            // mount there would only fail as busy.
            const std::vector<std::string> mounted =
                GetMountedZfsPaths(lib->zfs_get_name(handler_->GetHandle()));
            if (std::find(mounted.begin(), mounted.end(), path) != mounted.end()) {
                return;
            }
        }
        if (lib->zfs_mount_at(handler_->GetHandle(), nullptr, 0, path.c_str()) != 0) {
            ThrowZfsError(handler_->GetLibHandle(), "Failed to mount ZFS dataset.");
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to mount ZFS dataset.", e);
    }
}

void CZfsDataset::Unmount(const std::string& path) {
    try {
        const auto lib = CZfsLibInstanceHandlerHolder::GetInstance();
        if (lib->zfs_unmount(handler_->GetHandle(), path.c_str(), 0) != 0) {
            ThrowZfsError(handler_->GetLibHandle(), "Failed to unmount ZFS dataset.");
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to unmount ZFS dataset.", e);
    }
}

void CZfsDataset::UnmountAll() {
    try {
        for (const std::string& path : GetInfo().mountpoint.activeMountpoints) {
            Unmount(path);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to unmount all mountpoints for ZFS dataset.", e);
    }
}

}  // namespace zfssupport
