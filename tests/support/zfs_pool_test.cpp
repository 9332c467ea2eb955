#include "tests/support/zfs_pool_test.h"

namespace testsupport {

void ZfsPoolTest::SetUp() {
    const ZfsTestEnvironment& zfs = ZfsTestEnvironment::Get();
    if (zfs.IsFixtureFault()) {
        FAIL() << zfs.UnavailableReason();
    }
    if (!zfs.IsAvailable()) {
        GTEST_SKIP() << zfs.UnavailableReason();
    }
    folder_ = std::make_unique<TempFolder>("kavor zfs test");
    pool_ = std::make_unique<ZfsTestPool>(folder_->Path(), PoolOptions());
}

void ZfsPoolTest::TearDown() {
    if (pool_ != nullptr) {
        try {
            pool_->Destroy();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
    pool_.reset();
    folder_.reset();
}

}  // namespace testsupport
