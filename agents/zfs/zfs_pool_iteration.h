// ListZfsPools: the pools libzfs has imported, each in a pool handler of its own.
//
//   const auto library = CZfsLibHandler::Create();
//   for (const auto& pool : ListZfsPools(library)) { ... pool->GetHandle() ... }
#pragma once

#include <vector>

#include <boost/shared_ptr.hpp>

#include "agents/zfs/zfs_handlers.h"

namespace zfssupport {

// One handler per imported pool, in zpool_iter's order; empty on a host without pools. A failure
// (the library's error, a failure of the collecting callback, "Unknown error has occurred.",
// "Zfs lib is not loaded.") gets the trace line "Failed to iterate zfs pools.".
std::vector<boost::shared_ptr<CZfsPoolHandler>> ListZfsPools(
    const boost::shared_ptr<CZfsLibHandler>& library);

}  // namespace zfssupport
