#include "agents/zfs/tests/shared_zfs_pool.h"

#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <iostream>
#include <mutex>

#include "platform/zfs/tool_runner.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zfs_test_environment.h"
#include "tests/support/zfs_test_pool.h"

namespace test_support {
namespace {

constexpr const char* kRealZfs = "/sbin/zfs";

// The executable's one pool, with the test turn held for as long as it exists.
struct shared_pool_t {
    int turn = -1;
    std::unique_ptr<temp_folder_t> folder;
    std::unique_ptr<zfs_test_pool_t> pool;

    ~shared_pool_t() {
        pool.reset();
        folder.reset();
        if (turn >= 0) {
            ::close(turn);
        }
    }
};

shared_pool_t& shared_pool() {
    static shared_pool_t pool;
    return pool;
}

// Destroys the pool when the tests have run, before static destruction and its order.
class pool_environment_t : public ::testing::Environment {
public:
    void TearDown() override {
        shared_pool_t& shared = shared_pool();
        if (shared.pool != nullptr) {
            try {
                shared.pool->destroy();
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        }
        shared.pool.reset();
        shared.folder.reset();
        if (shared.turn >= 0) {
            ::close(shared.turn);
            shared.turn = -1;
        }
    }
};

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new pool_environment_t);

// A dataset name component from the test's name: ZFS allows letters, digits and "_-.:".
std::string dataset_component(const ::testing::TestInfo& info) {
    std::string name = std::string(info.test_suite_name()) + "_" + info.name();
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') {
            c = '_';
        }
    }
    return name;
}

}  // namespace

void SharedZfsPoolTest::SetUp() {
    const zfs_test_environment_t& environment = zfs_test_environment_t::get();
    if (environment.is_fixture_fault()) {
        FAIL() << environment.unavailable_reason();
    }
    if (!environment.is_available()) {
        GTEST_SKIP() << environment.unavailable_reason();
    }
    shared_pool_t& shared = shared_pool();
    if (shared.pool == nullptr) {
        shared.turn = environment.lock_test_turn();
        // The owner's pid in the name lets a later fixture start remove it after a crash.
        shared.folder = std::make_unique<temp_folder_t>("kavor zfs agent." + std::to_string(::getpid()));
        shared.pool = std::make_unique<zfs_test_pool_t>(shared.folder->path(), zfs_test_pool_t::options_t());
    }
    ::setenv("PATH", zfs_test_environment_t::path_with_front_command().c_str(), 1);
    holder_ = std::make_unique<zfssupport::CZfsLibInstanceHandlerHolder>(
        zfs_test_environment_t::stand_in_library());

    dataset_ = shared.pool->name() + "/" +
               dataset_component(*::testing::UnitTest::GetInstance()->current_test_info());
    if (!zfs({"create", dataset_})) {
        // A pool lost with a replaced daemon fails every later test: each says why.
        const std::string lost = shared.pool->loss();
        if (!lost.empty()) {
            FAIL() << "the executable's pool " << shared.pool->name() << " is gone: " << lost;
        }
        FAIL() << "the test's file system " << dataset_ << " was not made";
    }
    mountpoint_ = mountpoint_of(dataset_);
}

void SharedZfsPoolTest::TearDown() {
    if (!dataset_.empty()) {
        // Clones and snapshots below it go too. zfs-fuse may call a file system busy for a while
        // after its files were read on a loaded machine; what stays (so does a snapshot still
        // held) goes with the pool, whose destruction fails the run if it cannot.
        const zfsstandin::tool_result_t destroyed =
            zfsstandin::run_tool_while_busy(kRealZfs, {"destroy", "-R", "-f", dataset_}, 30000);
        if (!destroyed.succeeded()) {
            std::cerr << "SharedZfsPoolTest: " << dataset_
                      << " stays until the pool goes: " << destroyed.error_text() << "\n";
        }
        dataset_.clear();
    }
    holder_.reset();
}

const std::string& SharedZfsPoolTest::pool_name() const {
    return shared_pool().pool->name();
}

std::string SharedZfsPoolTest::mountpoint_of(const std::string& dataset) const {
    const shared_pool_t& shared = shared_pool();
    return shared.pool->mountpoint() + dataset.substr(shared.pool->name().size());
}

bool SharedZfsPoolTest::zfs(const std::vector<std::string>& args) {
    const zfsstandin::tool_result_t result = zfsstandin::run_tool(kRealZfs, args);
    if (!result.succeeded()) {
        ADD_FAILURE() << "zfs failed: " << result.error_text();
        return false;
    }
    return true;
}

std::string SharedZfsPoolTest::zfs_output(const std::vector<std::string>& args) {
    const zfsstandin::tool_result_t result = zfsstandin::run_tool(kRealZfs, args);
    if (!result.succeeded()) {
        ADD_FAILURE() << "zfs failed: " << result.error_text();
        return std::string();
    }
    return result.out;
}

}  // namespace test_support
