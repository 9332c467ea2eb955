// The lookup of one dataset by its exact name, with which the commands on an existing dataset
// start:
//
//   const zfssupport::SZfsDatasetRef ref = zfssupport::FindZfsDataset("tank/share");
//   ref.dataset->UnmountAll();
//
// Holding the record keeps the library handle and the pool handle open while the dataset is
// used. One thread at a time.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

#include "agents/zfs/zfs_dataset.h"
#include "agents/zfs/zfs_handlers.h"

namespace zfssupport {

struct SZfsDatasetRef {
    boost::shared_ptr<CZfsDataset> dataset;
    boost::shared_ptr<CZfsLibHandler> lib;
    boost::shared_ptr<CZfsPoolHandler> pool;
};

// The dataset (file system, snapshot or volume) whose full name equals `name` byte for byte,
// opened by that name (OpenZfsDatasetByName), and the pool handle it holds. None fails with
// "Cannot find ZFS dataset [<name>]"; every failure gets the message line "Failed to create ZFS
// wrapper for dataset [<name>].".
SZfsDatasetRef FindZfsDataset(const std::string& name);

}  // namespace zfssupport
