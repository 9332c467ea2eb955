// Whether this test process can use a real ZFS, and where the ZFS platform stand-ins are.
//
// The first get() starts zfs-fuse's daemon when it does not answer (through the zfs-fixture
// script; one of the fixture's own that stays silent for the fixture's wedge bound is replaced
// and the pools of live owners imported again, which the check says on standard error), destroys
// pools left by crashed tests, and takes a shared lock that keeps the suite's cleanup step from
// stopping the daemon while this process lives. A daemon that runs already, whoever started it,
// is used as it is.
//
//     const auto& zfs = test_support::zfs_test_environment_t::get();
//     if (!zfs.is_available()) GTEST_SKIP() << zfs.unavailable_reason();
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace test_support {

class zfs_test_environment_t {
public:
    // The process's one environment; thread-safe.
    static const zfs_test_environment_t& get();

    // False when /dev/fuse is missing, the process is not root, zfs-fuse is not installed or its
    // daemon cannot start; unavailable_reason() then says which in one plain sentence.
    bool is_available() const { return available_; }
    const std::string& unavailable_reason() const { return reason_; }
    // True when the fixture itself failed (not a missing platform): tests should fail, not skip.
    bool is_fixture_fault() const { return fault_; }

    // The zfs-fixture script.
    static std::string fixture_script();
    // The folder that holds the `zfs` front command; put it first on PATH.
    static std::string front_command_folder();
    // The full path of the stand-in libzfs.so, and its folder (alone there) for LD_LIBRARY_PATH.
    static std::string stand_in_library();
    static std::string stand_in_library_folder();
    // PATH with the front command's folder first.
    static std::string path_with_front_command();

    // Waits until no other test on this machine (of any suite) uses ZFS, and returns the
    // descriptor of the exclusive lock that keeps it so; closing it lets the next one go.
    // zfs-fuse has wedged for good with several pools created and mounted at once. Throws
    // std::runtime_error when the lock cannot be taken; needs is_available().
    int lock_test_turn() const;

private:
    zfs_test_environment_t();
    bool available_ = false;
    bool fault_ = false;
    std::string reason_;
    std::string state_folder_;
    int users_lock_ = -1;  // kept open for the life of the process
};

}  // namespace test_support
