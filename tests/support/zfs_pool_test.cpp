#include "tests/support/zfs_pool_test.h"

#include <unistd.h>

namespace test_support {

void ZfsPoolTest::SetUp() {
    require_zfs();
    if (HasFatalFailure() || IsSkipped()) {
        return;
    }
    take_test_turn();
    // The owner's pid in the name lets a later fixture start remove it after a crash.
    make_pool("kavor zfs test." + std::to_string(::getpid()));
}

void ZfsPoolTest::require_zfs() {
    const zfs_test_environment_t& zfs = zfs_test_environment_t::get();
    if (zfs.is_fixture_fault()) {
        FAIL() << zfs.unavailable_reason();
    }
    if (!zfs.is_available()) {
        GTEST_SKIP() << zfs.unavailable_reason();
    }
}

void ZfsPoolTest::take_test_turn() {
    turn_ = zfs_test_environment_t::get().lock_test_turn();
}

void ZfsPoolTest::make_pool(const std::string& folder_prefix) {
    folder_ = std::make_unique<temp_folder_t>(folder_prefix);
    pool_ = std::make_unique<zfs_test_pool_t>(folder_->path(), pool_options());
}

void ZfsPoolTest::TearDown() {
    if (pool_ != nullptr) {
        try {
            pool_->destroy();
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
