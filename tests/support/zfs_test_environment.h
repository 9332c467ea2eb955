// Whether this test process can use a real ZFS, and where the ZFS platform stand-ins are.
//
// The first Get() starts zfs-fuse's daemon when it does not answer (through the zfs-fixture
// script), destroys pools left by crashed tests, and takes a shared lock that keeps the suite's
// cleanup step from stopping the daemon while this process lives. A daemon that runs already,
// whoever started it, is used as it is.
//
//     const auto& zfs = test_support::ZfsTestEnvironment::Get();
//     if (!zfs.IsAvailable()) GTEST_SKIP() << zfs.UnavailableReason();
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace test_support {

class ZfsTestEnvironment {
public:
    // The process's one environment; thread-safe.
    static const ZfsTestEnvironment& Get();

    // False when /dev/fuse is missing, the process is not root, zfs-fuse is not installed or its
    // daemon cannot start; UnavailableReason() then says which in one plain sentence.
    bool IsAvailable() const { return available_; }
    const std::string& UnavailableReason() const { return reason_; }
    // True when the fixture itself failed (not a missing platform): tests should fail, not skip.
    bool IsFixtureFault() const { return fault_; }

    // The zfs-fixture script.
    static std::string FixtureScript();
    // The folder that holds the `zfs` front command; put it first on PATH.
    static std::string FrontCommandFolder();
    // The full path of the stand-in libzfs.so, and its folder (alone there) for LD_LIBRARY_PATH.
    static std::string StandInLibrary();
    static std::string StandInLibraryFolder();
    // PATH with the front command's folder first.
    static std::string PathWithFrontCommand();

    // Waits until no other test on this machine (of any suite) uses ZFS, and returns the
    // descriptor of the exclusive lock that keeps it so; closing it lets the next one go.
    // zfs-fuse has wedged for good with several pools created and mounted at once. Throws
    // std::runtime_error when the lock cannot be taken; needs IsAvailable().
    int LockTestTurn() const;

private:
    ZfsTestEnvironment();
    bool available_ = false;
    bool fault_ = false;
    std::string reason_;
    std::string stateFolder_;
    int usersLock_ = -1;  // kept open for the life of the process
};

}  // namespace test_support
