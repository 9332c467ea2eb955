#include "agents/zfs/zfs_dataset_info.h"

#include <mntent.h>
#include <stdio.h>

#include <cerrno>
#include <exception>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/text/trimming_and_affixes.h"
#include "CommonLib/threads/errno_exc.h"
#include "agents/zfs/zfs_exception.h"
#include "agents/zfs/zfs_iteration.h"
#include "agents/zfs/zfs_lib_instance_handler.h"
#include "agents/zfs/zfs_lib_instance_handler_holder.h"

namespace zfssupport {

const char kMountTablePath[] = "/proc/mounts";

namespace {

constexpr int kPropertyBufferSize = 4096;
constexpr int kMountEntryBufferSize = 4096;

using handler_collector_t = SZfsIterationCollector<CZfsHandler>;

// Each dataset before what lies below it.
int collect_with_children(zfs_handle_t* handle, void* data) {
    auto& collector = *static_cast<handler_collector_t*>(data);
    return collector.Guard([&] {
        const auto handler = boost::make_shared<CZfsHandler>(handle);
        collector.handlers.push_back(handler);
        return handler->GetLib()->zfs_iter_children(handle, collect_with_children, data);
    });
}

int collect_snapshot(zfs_handle_t* handle, void* data) {
    auto& collector = *static_cast<handler_collector_t*>(data);
    return collector.Guard([&] {
        const auto handler = boost::make_shared<CZfsHandler>(handle);
        collector.handlers.push_back(handler);
        // A snapshot has no snapshots of its own: this visits nothing.
        return handler->GetLib()->zfs_iter_snapshots_sorted(handle, collect_snapshot, data, 0, 0);
    });
}

}  // namespace

std::vector<boost::shared_ptr<CZfsHandler>> ListZfsDatasets(const boost::shared_ptr<CZfsPoolHandler>& pool) {
    try {
        const auto lib = CZfsLibInstanceHandlerHolder::GetInstance();
        libzfs_handle_t* library = pool->GetLibHandle();
        const char* pool_name = lib->zpool_get_name(pool->GetHandle());
        zfs_handle_t* root = lib->zfs_open(library, pool_name, ZFS_TYPE_FILESYSTEM);
        if (root == nullptr) {
            ThrowZfsError(library, "Failed to open zfs pool");
        }
        handler_collector_t collector;
        const int result = collect_with_children(root, &collector);
        return collector.Finish(result, library);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to iterate zfs dataset.", e);
    }
}

std::vector<boost::shared_ptr<CZfsHandler>> ListZfsSnapshots(const boost::shared_ptr<CZfsHandler>& dataset) {
    try {
        const auto lib = CZfsLibInstanceHandlerHolder::GetInstance();
        libzfs_handle_t* library = dataset->GetLibHandle();
        handler_collector_t collector;
        if (lib->zfs_get_type(dataset->GetHandle()) == ZFS_TYPE_FILESYSTEM) {
            // The handle the caller holds has just been opened or handed out by a walk: opening
            // the same dataset again would only read it anew.
            const int result =
                lib->zfs_iter_snapshots_sorted(dataset->GetHandle(), collect_snapshot, &collector, 0, 0);
            return collector.Finish(result, library);
        }
        const CZfsDatasetInfoCollector names(dataset);
        const std::string name = GetZfsDatasetName(names);
        zfs_handle_t* reopened = lib->zfs_open(library, name.c_str(), ZFS_TYPE_FILESYSTEM);
        if (reopened == nullptr) {
            ThrowZfsError(library, "Failed to open ZFS dataset.");
        }
        const int result = lib->zfs_iter_snapshots_sorted(reopened, collect_snapshot, &collector, 0, 0);
        lib->zfs_close(reopened);
        return collector.Finish(result, library);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to iterate ZFS dataset.", e);
    }
}

boost::shared_ptr<CZfsHandler> OpenZfsDatasetByName(const CZfsLibHandler& library, const std::string& name) {
    const auto lib = CZfsLibInstanceHandlerHolder::GetInstance();
    zfs_handle_t* handle = lib->zfs_open(library.GetHandle(), name.c_str(),
                                         ZFS_TYPE_FILESYSTEM | ZFS_TYPE_SNAPSHOT | ZFS_TYPE_VOLUME);
    if (handle == nullptr) {
        switch (lib->libzfs_errno(library.GetHandle())) {
            case EZFS_NOENT:
            case EZFS_INVALIDNAME:
            case EZFS_BADTYPE:
                return boost::shared_ptr<CZfsHandler>();
            default:
                ThrowZfsError(library, "Failed to open ZFS dataset.");
        }
    }
    return boost::make_shared<CZfsHandler>(handle);
}

SZfsDatasetInfo GetZfsDatasetInfo(const boost::shared_ptr<CZfsHandler>& handler) {
    CZfsDatasetInfoCollector collector(handler);
    collector.Collect();
    return collector.GetInfo();
}

SZfsSnapshotInfo GetZfsSnapshotInfo(const boost::shared_ptr<CZfsHandler>& handler) {
    CZfsSnapshotInfoCollector collector(handler);
    collector.Collect();
    return collector.GetInfo();
}

std::string GetZfsDatasetName(const CZfsDatasetInfoCollector& collector) {
    try {
        const auto lib = CZfsLibInstanceHandlerHolder::GetInstance();
        const char* name = lib->zfs_get_name(collector.GetHandler()->GetHandle());
        if (name == nullptr) {
            ThrowZfsError(collector.GetHandler()->GetLibHandle(), "Failed to get name of ZFS dataset.");
        }
        return name;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to get ZFS dataset name.", e);
    }
}

std::string GetZfsStringProperty(const CZfsDatasetInfoCollector& collector, int property) {
    try {
        const auto lib = CZfsLibInstanceHandlerHolder::GetInstance();
        char buffer[kPropertyBufferSize] = {};
        // The result says nothing the library's error number does not: a property that does not
        // apply gives an empty text.
        (void)lib->zfs_prop_get(collector.GetHandler()->GetHandle(), static_cast<zfs_prop_t>(property),
                                buffer, sizeof buffer, nullptr, nullptr, 0, B_FALSE);
        buffer[sizeof buffer - 1] = '\0';
        ThrowIfZfsError(collector.GetHandler()->GetLibHandle(), "Failed to get ZFS dataset property.");
        return buffer;
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to grab string value with property id. [%1].",
                                  util::to_string<int>(property), e);
    }
}

bool IsZfsPropertyOn(const std::string& text) {
    return util::str_trim(text, " ") != "off";
}

std::vector<std::string> DefaultZfsMountTypes() {
    return {"zfs", "fuse.zfs"};
}

std::vector<std::string> GetMountedZfsPaths(const std::string& dataset, const std::string& mount_table,
                                            const std::vector<std::string>& types) {
    FILE* table = nullptr;
    try {
        table = ::setmntent(mount_table.c_str(), "r");
        if (table == nullptr) {
            const int error = errno;
            throw exc::runtime_exc_t("Unable to open file [%1]: %2.", mount_table,
                                     posix::get_errno_text(error));
        }
        std::vector<std::string> paths;
        struct mntent entry {};
        char buffer[kMountEntryBufferSize] = {};
        while (::getmntent_r(table, &entry, buffer, sizeof buffer) != nullptr) {
            if (entry.mnt_fsname == nullptr || entry.mnt_type == nullptr || dataset != entry.mnt_fsname) {
                continue;
            }
            for (const std::string& type : types) {
                if (type == entry.mnt_type) {
                    paths.emplace_back(entry.mnt_dir);
                    break;
                }
            }
        }
        ::endmntent(table);
        return paths;
    } catch (const std::exception& e) {
        if (table != nullptr) {
            ::endmntent(table);
        }
        exc::rethrow_with_trace("Unable to get mount points.", e);
    }
}

// ---- CZfsDatasetInfoCollector ------------------------------------------------------------

CZfsDatasetInfoCollector::CZfsDatasetInfoCollector(boost::shared_ptr<CZfsHandler> handler)
    : handler_(std::move(handler)) {}

void CZfsDatasetInfoCollector::Collect() {
    try {
        LoadName();
        LoadPoolName();
        LoadCompression();
        LoadDedup();
        LoadEncryption();
        // The type before the snapshots: a snapshot has none to list.
        LoadType();
        LoadSizeInfo();
        LoadRelatedSnapshots();
        LoadMountpoint();
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to collect zfs dataset(%1) info.", info_.name, e);
    }
}

void CZfsDatasetInfoCollector::LoadName() {
    try {
        info_.name = GetZfsDatasetName(*this);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to grab dataset name.", e);
    }
}

void CZfsDatasetInfoCollector::LoadPoolName() {
    try {
        const auto lib = CZfsLibInstanceHandlerHolder::GetInstance();
        const char* pool = lib->zfs_get_pool_name(handler_->GetHandle());
        info_.poolName = pool != nullptr ? pool : "";
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to grab pool name for dataset.", e);
    }
}

void CZfsDatasetInfoCollector::LoadCompression() {
    try {
        info_.compression = GetZfsStringProperty(*this, ZFS_PROP_COMPRESSION);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to grab dataset compression.", e);
    }
}

void CZfsDatasetInfoCollector::LoadDedup() {
    try {
        info_.dedup = IsZfsPropertyOn(GetZfsStringProperty(*this, ZFS_PROP_DEDUP));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to grab dataset dedup.", e);
    }
}

void CZfsDatasetInfoCollector::LoadEncryption() {
    try {
        info_.encryption = IsZfsPropertyOn(GetZfsStringProperty(*this, ZFS_PROP_ENCRYPTION));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to grab dataset encryption.", e);
    }
}

void CZfsDatasetInfoCollector::LoadType() {
    try {
        const auto lib = CZfsLibInstanceHandlerHolder::GetInstance();
        const zfs_type_t type = lib->zfs_get_type(handler_->GetHandle());
        ThrowIfZfsError(handler_->GetLibHandle(), "Failed to get zfs dataset type.");
        info_.isSnapshot = type == ZFS_TYPE_SNAPSHOT;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to grab snapshot info.", e);
    }
}

void CZfsDatasetInfoCollector::LoadSizeInfo() {
    try {
        const auto lib = CZfsLibInstanceHandlerHolder::GetInstance();
        info_.usedSpace = lib->zfs_prop_get_int(handler_->GetHandle(), ZFS_PROP_USED);
        ThrowIfZfsError(handler_->GetLibHandle(), "Failed to get zfs dataset used space.");
        info_.availableSpace = lib->zfs_prop_get_int(handler_->GetHandle(), ZFS_PROP_AVAILABLE);
        ThrowIfZfsError(handler_->GetLibHandle(), "Failed to get zfs dataset available space.");
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to grab dataset size info.", e);
    }
}

void CZfsDatasetInfoCollector::LoadRelatedSnapshots() {
    try {
        info_.relatedSnapshots.clear();
        if (info_.isSnapshot) {
            return;
        }
        for (const auto& snapshot : ListZfsSnapshots(handler_)) {
            info_.relatedSnapshots.push_back(GetZfsSnapshotInfo(snapshot));
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to grab related snapshots info.", e);
    }
}

void CZfsDatasetInfoCollector::LoadMountpoint() {
    try {
        const auto lib = CZfsLibInstanceHandlerHolder::GetInstance();
        char* where = nullptr;
        const boolean_t mounted = lib->zfs_is_mounted(handler_->GetHandle(), &where);
        if (where != nullptr) {
            lib->uu_free(where);
        }
        ThrowIfZfsError(handler_->GetLibHandle(), "Failed to check if ZFS dataset is mounted.");
        info_.isMounted = mounted != B_FALSE;

        const std::string text = GetZfsStringProperty(*this, ZFS_PROP_MOUNTPOINT);
        if (text == ZfsMountpointTypeToString(ZfsMountpointType::ENone)) {
            info_.mountpoint.type = ZfsMountpointType::ENone;
            info_.mountpoint.path.clear();
        } else if (text == ZfsMountpointTypeToString(ZfsMountpointType::ELegacy)) {
            info_.mountpoint.type = ZfsMountpointType::ELegacy;
            info_.mountpoint.path.clear();
        } else {
            info_.mountpoint.type = ZfsMountpointType::EZfs;
            info_.mountpoint.path = text;
        }
        info_.mountpoint.activeMountpoints = GetMountedZfsPaths(GetZfsDatasetName(*this));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to grab dataset mountpoint.", e);
    }
}

// ---- CZfsSnapshotInfoCollector -----------------------------------------------------------

CZfsSnapshotInfoCollector::CZfsSnapshotInfoCollector(boost::shared_ptr<CZfsHandler> handler)
    : handler_(std::move(handler)) {}

void CZfsSnapshotInfoCollector::Collect() {
    try {
        LoadName();
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to collect ZFS snapshot (%1) info.", info_.name, e);
    }
}

void CZfsSnapshotInfoCollector::LoadName() {
    try {
        const auto lib = CZfsLibInstanceHandlerHolder::GetInstance();
        const char* name = lib->zfs_get_name(handler_->GetHandle());
        if (name == nullptr) {
            ThrowZfsError(handler_->GetLibHandle(), "Failed to get name of ZFS snapshot.");
        }
        info_.name = name;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to get ZFS snapshot name.", e);
    }
}

}  // namespace zfssupport
