// GoogleTest fixture: each test gets a temporary folder (with a blank in its name) and a fresh ZFS
// pool in it, destroyed after the test whether it passed or failed. Without a usable ZFS the test
// is skipped with the reason; everything else in the executable still runs. Tests of this fixture
// take turns machine-wide (ZfsTestEnvironment::LockTestTurn), also across suites run at once.
//
//     class SnapshotTest : public test_support::ZfsPoolTest {};
//     TEST_F(SnapshotTest, ListsInCreationOrder) { ... Pool().Name() ... Folder() ... }
//
// A fixture that wants another layout overrides PoolOptions().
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
    virtual ZfsTestPool::Options PoolOptions() const { return {}; }

    void SetUp() override;
    void TearDown() override;

    const std::string& Folder() const { return folder_->Path(); }
    ZfsTestPool& Pool() { return *pool_; }

private:
    int turn_ = -1;  // the test-turn lock, held from SetUp to TearDown
    std::unique_ptr<TempFolder> folder_;
    std::unique_ptr<ZfsTestPool> pool_;
};

}  // namespace test_support
