// GoogleTest fixture for the ZFS agent's tests on a real pool: one zfs-fuse pool for the whole
// test executable (made by the first test that needs it, destroyed when the executable ends), a
// fresh file system per test below it (destroyed with everything in it after the test, also when
// the test failed), the stand-in libzfs.so loaded through the agent's own holder for the test,
// and the zfs front command first on PATH. Without a usable ZFS the test is skipped with the
// reason.
//
//     class SnapshotTest : public test_support::SharedZfsPoolTest {};
//     TEST_F(SnapshotTest, Creates) { CZfsSnapshot::Create(dataset(), "s"); ... mountpoint() ... }
//
// The executable holds the machine-wide ZFS test turn from the first such test to its end, so
// its tests and those of other suites never make pools at the same time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agents/zfs/zfs_lib_instance_handler_holder.h"

namespace test_support {

class SharedZfsPoolTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The pool's name.
    const std::string& pool_name() const;
    // The test's own file system ("<pool>/<test name>") and where it is mounted.
    const std::string& dataset() const { return dataset_; }
    const std::string& mountpoint() const { return mountpoint_; }
    // Where a file system below the pool is mounted (its inherited mountpoint).
    std::string mountpoint_of(const std::string& dataset) const;

    // Runs zfs-fuse's own zfs (not the front command) with `args`; a failure fails the test with
    // the tool's error text and gives false.
    static bool zfs(const std::vector<std::string>& args);
    // Its standard output; "" after a failure, which fails the test.
    static std::string zfs_output(const std::vector<std::string>& args);

private:
    std::unique_ptr<zfssupport::CZfsLibInstanceHandlerHolder> holder_;
    std::string dataset_;
    std::string mountpoint_;
};

}  // namespace test_support
