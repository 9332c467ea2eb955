// The ZFS agent's model of the host's pools: their listing with sizes, leaf devices and the
// information records of all their datasets (or the parts of it that a listing returns), the
// snapshot names of one dataset, and pool creation and destruction through the zpool tool.
//
//   for (const zfssupport::SZfsPoolInfo& pool : zfssupport::CollectZfsPoolsInfo()) {
//       ... pool.name, pool.devices, pool.datasets ...
//   }
//   zfssupport::CreateZfsPool("tank", {"/dev/sdb", "/dev/sdc"}, false);
//
// Nothing is cached: every listing opens its own library handle and reads the pools, datasets and
// snapshots it reports anew. Failures are exc::exc_base_t errors with the context lines named below. One
// thread at a time (the agent's command thread).
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "agents/zfs/zfs_dataset_info.h"
#include "agents/zfs/zfs_handlers.h"

namespace zfssupport {

struct SZfsPoolInfo {
    std::string name;
    // The pool's root file system first, then what lies below it, parent first (snapshots
    // among them), as ListZfsDatasets gives them.
    std::vector<SZfsDatasetInfo> datasets;
    // The paths of the leaf devices in the order of the configuration's device tree; groups
    // (mirrors, raidz) contribute only their leaves.
    std::vector<std::string> devices;
    uint64_t usedSize = 0;  // bytes allocated
    uint64_t freeSize = 0;  // bytes free
    uint64_t capacity = 0;  // total size in bytes (not the percentage property)
};

// The parts of a pool record that a listing collects besides the name; what a listing does not
// return is not read.
struct SZfsPoolInfoParts {
    bool sizes = true;
    bool datasets = true;
    bool devices = true;
};

// Fills the record of one pool: name, sizes, datasets, devices, in that order (the parts asked
// for). The first failure ends it with the step's context line and the message line "Failed to
// collect information about zfs pool[<name so far>].".
class CZfsPoolInfoCollector {
public:
    explicit CZfsPoolInfoCollector(boost::shared_ptr<CZfsPoolHandler> pool,
                                   const SZfsPoolInfoParts& parts = SZfsPoolInfoParts());

    void Collect();
    void CollectName();
    void CollectSizes();
    void CollectDatasets();
    void CollectDevices();
    // Depth first: the leaves reached through "children" arrays append their "path".
    void CollectDevicePaths(nvlist_t* list);

    const SZfsPoolInfo& GetInfo() const { return info_; }

private:
    boost::shared_ptr<CZfsPoolHandler> pool_;
    SZfsPoolInfoParts parts_;
    SZfsPoolInfo info_;
};

// Every imported pool, in the library's order; a host without pools gives none. A failure in
// one pool fails the whole listing.
std::vector<SZfsPoolInfo> CollectZfsPoolsInfo();
// The same with `parts` of each pool only and, unless `only` is empty, of the pool named exactly
// `only` alone (the others are listed, not read).
std::vector<SZfsPoolInfo> CollectZfsPoolsInfo(const std::string& only, const SZfsPoolInfoParts& parts);
SZfsPoolInfo CollectZfsPoolInfo(const boost::shared_ptr<CZfsPoolHandler>& pool,
                                const SZfsPoolInfoParts& parts = SZfsPoolInfoParts());

// The full snapshot names of the file system named exactly `dataset`, opened by that name, in the
// library's sorted order; a name that matches nothing, or a snapshot's, gives none.
std::vector<std::string> FindZfsDatasetSnapshots(const std::string& dataset);

// `zpool create [-f] <name> <devices...>`, an argument vector, no shell. An empty device list
// fails with "Device list is empty." before any tool runs; every failure gets the message line
// "Failed to create ZFS pool [<name>].".
void CreateZfsPool(const std::string& name, const std::vector<std::string>& devices, bool force);
// `zpool destroy <name>`; message line "Failed to destroy ZFS pool [<name>].".
void DestroyZfsPool(const std::string& name);

}  // namespace zfssupport
