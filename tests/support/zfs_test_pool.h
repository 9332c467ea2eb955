// A ZFS pool for one test: made on sparse files in a folder of the test's, with a unique name
// (kvt_<pid>_<random>), its root file system mounted below that folder; destroyed again, with its
// mounts and recorded hold tags, by Destroy() or the destructor. A pool whose test process died
// before that is destroyed by the next process that starts the fixture.
//
//     test_support::TempFolder folder("kavor zfs");
//     test_support::ZfsTestPool::Options mirrored;
//     mirrored.devices = 2;
//     mirrored.mirror = true;
//     test_support::ZfsTestPool pool(folder.Path(), mirrored);
//     RunTool("/sbin/zfs", {"create", pool.Name() + "/data"});
#pragma once

#include <string>
#include <vector>

namespace test_support {

class ZfsTestPool {
public:
    struct Options {
        int devices = 1;            // sparse files
        bool mirror = false;        // one mirror of all devices instead of a stripe
        std::string size = "128M";  // of each file (zfs-fuse needs 64M at least)
    };

    // Creates the pool; needs ZfsTestEnvironment::Get().IsAvailable(). Throws std::runtime_error
    // with zfs-fixture's error text when the pool cannot be made.
    ZfsTestPool(const std::string& folder, const Options& options);
    // Destroys the pool if Destroy() has not; reports a failure on standard error. Never throws.
    ~ZfsTestPool();
    ZfsTestPool(const ZfsTestPool&) = delete;
    ZfsTestPool& operator=(const ZfsTestPool&) = delete;

    // Unmounts everything of the pool (bind mounts too), destroys it and forgets its hold tags.
    // Throws std::runtime_error when the pool stays. A second call does nothing.
    void Destroy();

    const std::string& Name() const { return name_; }
    // The files under the pool, in the order given to zpool create.
    const std::vector<std::string>& Devices() const { return devices_; }
    // Where the pool's root file system is mounted.
    const std::string& Mountpoint() const { return mountpoint_; }

private:
    std::string name_;
    std::vector<std::string> devices_;
    std::string mountpoint_;
    bool destroyed_ = false;
};

}  // namespace test_support
