#include "tests/support/zfs_pool_test.h"

#include <unistd.h>

namespace test_support {

void ZfsPoolTest::SetUp() {
    const ZfsTestEnvironment& zfs = ZfsTestEnvironment::Get();
    if (zfs.IsFixtureFault()) {
        FAIL() << zfs.UnavailableReason();
    }
    if (!zfs.IsAvailable()) {
        GTEST_SKIP() << zfs.UnavailableReason();
    }
    turn_ = zfs.LockTestTurn();
    // The owner's pid in the name lets a later fixture start remove it after a crash.
    folder_ = std::make_unique<TempFolder>("kavor zfs test." + std::to_string(::getpid()));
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
    if (turn_ >= 0) {
        ::close(turn_);
        turn_ = -1;
    }
}

}  // namespace test_support
