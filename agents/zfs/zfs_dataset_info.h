// The ZFS agent's read-only view of datasets: the information record of a dataset or snapshot,
// the listings of a pool's datasets and of a dataset's snapshots, and the directories where a
// dataset is mounted now.
//
//   for (const auto& handler : zfssupport::ListZfsDatasets(pool)) {
//       const zfssupport::SZfsDatasetInfo info = zfssupport::GetZfsDatasetInfo(handler);
//       ... info.name, info.mountpoint.activeMountpoints ...
//   }
//
// Nothing here logs; failures are exceptions (exc::exc_base_t family) carrying the library's
// error text and the context lines named below, innermost first. The calls keep no state: each
// makes and releases its own handles and buffers, on the agent's command thread.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "agents/zfs/libzfs_api.h"
#include "agents/zfs/zfs_handlers.h"
#include "agents/zfs/zfs_mountpoint.h"

namespace zfssupport {

// One snapshot of a dataset: its full name (dataset, at sign, snapshot).
struct SZfsSnapshotInfo {
    std::string name;
};

// What the agent reports of one dataset or snapshot.
struct SZfsDatasetInfo {
    std::string name;      // full name
    std::string poolName;  // the name of its pool
    bool isSnapshot = false;
    uint64_t usedSpace = 0;       // bytes
    uint64_t availableSpace = 0;  // bytes
    std::string compression;      // the property's text as the library formats it
    bool dedup = false;           // the dedup text is not "off"
    bool encryption = false;      // the encryption text is not "off"
    bool isMounted = false;
    SZfsMountpoint mountpoint{ZfsMountpointType::ENone, std::string(), std::vector<std::string>()};
    // The dataset's snapshots in the library's sorted order; empty for a snapshot.
    std::vector<SZfsSnapshotInfo> relatedSnapshots;
};

// Fills one SZfsDatasetInfo in nine steps (Collect runs them in this order: name, pool name,
// compression, dedup, encryption, type, sizes, related snapshots, mountpoint). A failure of a
// step gets that step's trace line ("Failed to grab dataset name.", ...) and Collect adds the
// message line "Failed to collect zfs dataset(<name so far>) info.".
class CZfsDatasetInfoCollector {
public:
    explicit CZfsDatasetInfoCollector(boost::shared_ptr<CZfsHandler> handler);

    void Collect();
    void LoadName();
    void LoadPoolName();
    void LoadCompression();
    void LoadDedup();
    void LoadEncryption();
    void LoadType();
    void LoadSizeInfo();
    void LoadRelatedSnapshots();
    void LoadMountpoint();

    const SZfsDatasetInfo& GetInfo() const { return info_; }
    const boost::shared_ptr<CZfsHandler>& GetHandler() const { return handler_; }

private:
    boost::shared_ptr<CZfsHandler> handler_;
    SZfsDatasetInfo info_;
};

// Fills one SZfsSnapshotInfo: its name. A failure gets the trace line "Failed to get ZFS
// snapshot name." and the message line "Failed to collect ZFS snapshot (<name so far>) info.".
class CZfsSnapshotInfoCollector {
public:
    explicit CZfsSnapshotInfoCollector(boost::shared_ptr<CZfsHandler> handler);

    void Collect();
    void LoadName();

    const SZfsSnapshotInfo& GetInfo() const { return info_; }

private:
    boost::shared_ptr<CZfsHandler> handler_;
    SZfsSnapshotInfo info_;
};

// The pool's root file system, then, depth first and parent first, everything the library's
// child iteration visits below it (child file systems, volumes and snapshots). A failure gets
// the trace line "Failed to iterate zfs dataset."; the root that cannot be opened fails with
// the library's error and "Failed to open zfs pool".
std::vector<boost::shared_ptr<CZfsHandler>> ListZfsDatasets(const boost::shared_ptr<CZfsPoolHandler>& pool);

// The snapshots of a file system, in the library's sorted order, iterated on its own handle. Only a
// file system has them: for anything else the dataset is opened again by name as a file system,
// which fails with the library's error and "Failed to open ZFS dataset.". A failure gets the trace
// line "Failed to iterate ZFS dataset.".
std::vector<boost::shared_ptr<CZfsHandler>> ListZfsSnapshots(const boost::shared_ptr<CZfsHandler>& dataset);

// The file system, snapshot or volume named exactly `name` (no trimming, case-sensitive), opened
// by that name through `library`; null when the library knows no such dataset (no such name, no
// valid name, or one of another type such as a bookmark). Any other failure of the open raises
// the library's error with "Failed to open ZFS dataset.".
boost::shared_ptr<CZfsHandler> OpenZfsDatasetByName(const CZfsLibHandler& library, const std::string& name);

// The records of the collectors above.
SZfsDatasetInfo GetZfsDatasetInfo(const boost::shared_ptr<CZfsHandler>& handler);
SZfsSnapshotInfo GetZfsSnapshotInfo(const boost::shared_ptr<CZfsHandler>& handler);

// The full name of the collector's dataset; a null name fails with the library's error and
// "Failed to get name of ZFS dataset.", then the trace line "Failed to get ZFS dataset name.".
std::string GetZfsDatasetName(const CZfsDatasetInfoCollector& collector);
// The text of a property, at most 4095 bytes, read into a buffer of 4096. A library error after
// the read fails with "Failed to get ZFS dataset property." and the message line "Failed to grab
// string value with property id. [<id>].".
std::string GetZfsStringProperty(const CZfsDatasetInfoCollector& collector, int property);
// True unless the text, blanks around it removed, is exactly "off".
bool IsZfsPropertyOn(const std::string& text);

// The mount table's default path and the file-system types of a dataset's mounts: "zfs" and
// "fuse.zfs" (zfs-fuse mounts datasets through FUSE).
extern const char kMountTablePath[];
std::vector<std::string> DefaultZfsMountTypes();

// The directories where `dataset` is mounted, in the order of the mount table: the entries of one
// of `types` whose source is exactly the name. A table that cannot be opened fails with "Unable
// to open file [<path>]: <errno text>."; every failure gets the trace line "Unable to get mount
// points.".
std::vector<std::string> GetMountedZfsPaths(const std::string& dataset,
                                            const std::string& mount_table = kMountTablePath,
                                            const std::vector<std::string>& types = DefaultZfsMountTypes());

}  // namespace zfssupport
