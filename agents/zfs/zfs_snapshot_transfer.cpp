// CZfsSnapshot::Transfer, the deprecated operation behind "TransferSnapshot": sends are
// sessions now (CZfsSnapshot::SendSnapshot).
#include <exception>

#include "CommonLib/errors/not_impl_exc.h"
#include "CommonLib/errors/rethrow.h"
#include "agents/zfs/zfs_snapshot.h"

namespace zfssupport {

void CZfsSnapshot::Transfer(const std::string& dataset, const std::string& base,
                            const std::string& incremental, const std::string& target, bool /*dryRun*/) {
    try {
        throw exc::CNotImplExc("CZfsSnapshot::Transfer is deprecated. Use CZfsSnapshot::SendSnapshot");
    } catch (const std::exception& e) {
        exc::rethrow_with_trace(
            "Failed to transfer ZFS base snapshot [%1], incremental snapshot [%2] from the dataset [%3] to "
            "the "
            "dataset [%4].",
            base, incremental, dataset, target, e);
    }
}

}  // namespace zfssupport
