// GoogleTest fixture: each test gets a temporary folder (with a blank in its name) and a fresh ZFS
// pool in it, destroyed after the test whether it passed or failed. Without a usable ZFS the test
// is skipped with the reason; everything else in the executable still runs. Tests of this fixture
// take turns machine-wide (zfs_test_environment_t::lock_test_turn), also across suites run at once.
//
//     class SnapshotTest : public test_support::ZfsPoolTest {};
//     TEST_F(SnapshotTest, ListsInCreationOrder) { ... pool().name() ... folder() ... }
//
// A fixture that wants another layout overrides pool_options(); one that orders the steps otherwise
// (the sandbox fixtures take the turn outside the sandbox and make the pool inside) calls them
// from its own SetUp and keeps TearDown.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"
#include "tests/support/zfs_test_environment.h"
#include "tests/support/zfs_test_pool.h"

namespace test_support {

class ZfsPoolTest : public ::testing::Test {
protected:
    virtual zfs_test_pool_t::options_t pool_options() const { return {}; }

    // require_zfs, take_test_turn, make_pool.
    void SetUp() override;
    // Destroys the pool, removes the folder and gives the turn back, whichever of them there is.
    void TearDown() override;

    // Fails the test on a fault of the ZFS fixture, skips it without a usable ZFS; the caller
    // goes on only when neither HasFatalFailure() nor IsSkipped().
    void require_zfs();
    // The machine-wide turn, held until TearDown.
    void take_test_turn();
    // A temporary folder named after `folder_prefix` and a pool in it with pool_options().
    void make_pool(const std::string& folder_prefix);

    const std::string& folder() const { return folder_->path(); }
    zfs_test_pool_t& pool() { return *pool_; }

private:
    int turn_ = -1;  // the test-turn lock, held from SetUp to TearDown
    std::unique_ptr<temp_folder_t> folder_;
    std::unique_ptr<zfs_test_pool_t> pool_;
};

}  // namespace test_support
