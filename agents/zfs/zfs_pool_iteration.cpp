#include "agents/zfs/zfs_pool_iteration.h"

#include "CommonLib/errors/rethrow.h"
#include "agents/zfs/zfs_iteration.h"
#include "agents/zfs/zfs_lib_instance_handler_holder.h"

namespace zfssupport {

std::vector<boost::shared_ptr<CZfsPoolHandler>> ListZfsPools(
    const boost::shared_ptr<CZfsLibHandler>& library) {
    try {
        const auto lib = CZfsLibInstanceHandlerHolder::GetInstance();
        SZfsIterationCollector<CZfsPoolHandler> collector;
        const int result = lib->zpool_iter(library->GetHandle(), &CollectZfsPoolHandle, &collector);
        return collector.Finish(result, library->GetHandle());
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to iterate zfs pools.", e);
    }
}

}  // namespace zfssupport
