// What the ZFS agent does to a file-system dataset through libzfs: create and remove it by name,
// and, on a dataset found by FindZfsDataset (zfs_dataset_ref.h), read its information record,
// set its compression, deduplication and mountpoint, mount and unmount it.
//
//   zfssupport::CreateZfsDataset("tank/share");
//   const zfssupport::SZfsDatasetRef ref = zfssupport::FindZfsDataset("tank/share");
//   ref.dataset->SetCompression("gzip");
//   ref.dataset->Mount("/mnt/share", true);
//
// Every operation fails with an exc::exc_base_t carrying the library's error and the context
// lines named at it, innermost first. No command-line tool runs; nothing is undone after a
// failure. One thread at a time (the agent's command thread).
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

#include "agents/zfs/zfs_dataset_info.h"
#include "agents/zfs/zfs_handlers.h"
#include "agents/zfs/zfs_mountpoint.h"

namespace zfssupport {

// A new file system, not mounted. Fails with the library's error of zfs_create (an existing
// name, a missing parent) and the message line "Failed to create ZFS dataset [<name>].".
void CreateZfsDataset(const std::string& name);
// Destroys the one file system named (not its children or snapshots). A name that is not a file
// system fails with "Failed to open ZFS dataset.", a refused destroy with "Failed to destroy ZFS
// dataset."; then the message line "Failed to remove ZFS dataset [<name>].".
void RemoveZfsDataset(const std::string& name);

// One open dataset (or snapshot, when the lookup found one).
class CZfsDataset {
public:
    explicit CZfsDataset(boost::shared_ptr<CZfsHandler> handler);

    // The record of GetZfsDatasetInfo; a failure gets the trace line "Failed to get ZFS dataset
    // info.".
    SZfsDatasetInfo GetInfo() const;
    // The library's name of a property id; message line "Failed to get name for property id.
    // [<id>].".
    std::string GetPropertyName(int property) const;
    // zfs_prop_set; a refusal fails with the library's error, "Failed to set ZFS dataset
    // property." and the message line "Failed to set string value with property id. [<id>].".
    void SetProperty(int property, const std::string& value);
    // The compression text as given (the library decides what it accepts); trace line "Failed to
    // set ZFS dataset compression.".
    void SetCompression(const std::string& value);
    // "on" / "off"; trace line "Failed to set ZFS dataset dedup.".
    void SetDeduplication(bool on);
    // "legacy" for ELegacy, the path for EZfs with a path, "none" otherwise; trace line "Failed
    // to set ZFS dataset mountpoint.".
    void SetMountpoint(ZfsMountpointType type, const std::string& path);
    // Mounts at `path`; with `permanent` the mountpoint property becomes the path first. Setting
    // the property mounts the dataset there already; it is then not mounted a second time (which
    // would fail as busy). An empty path fails with "Unable to mount dataset on empty path.";
    // every failure gets the trace line "Failed to mount ZFS dataset.".
    void Mount(const std::string& path, bool permanent);
    // zfs_unmount of `path` (passed as given, also empty); trace line "Failed to unmount ZFS
    // dataset.".
    void Unmount(const std::string& path);
    // Unmount of every directory where the mount table shows the dataset, in that order; the
    // first failure ends it, with the trace line "Failed to unmount all mountpoints for ZFS
    // dataset.". Nothing mounted: nothing done.
    void UnmountAll();

    const boost::shared_ptr<CZfsHandler>& GetHandler() const { return handler_; }

private:
    boost::shared_ptr<CZfsHandler> handler_;
};

}  // namespace zfssupport
