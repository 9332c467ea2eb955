// A ZFS pool for one test: made on sparse files in a folder of the test's, with a unique name
// (kvt_<pid>_<random>), its root file system mounted below that folder; destroyed again, with its
// mounts and recorded hold tags, by destroy() or the destructor. A pool whose test process died
// before that is destroyed by the next process that starts the fixture.
//
//     test_support::temp_folder_t folder("kavor zfs");
//     test_support::zfs_test_pool_t::options_t mirrored;
//     mirrored.devices = 2;
//     mirrored.mirror = true;
//     test_support::zfs_test_pool_t pool(folder.path(), mirrored);
//     run_tool("/sbin/zfs", {"create", pool.name() + "/data"});
#pragma once

#include <string>
#include <vector>

namespace test_support {

class zfs_test_pool_t {
public:
    struct options_t {
        int devices = 1;            // sparse files
        bool mirror = false;        // one mirror of all devices instead of a stripe
        std::string size = "128M";  // of each file (zfs-fuse needs 64M at least)
    };

    // Creates the pool; needs zfs_test_environment_t::get().is_available(). Throws std::runtime_error
    // with zfs-fixture's error text when the pool cannot be made.
    zfs_test_pool_t(const std::string& folder, const options_t& options);
    // Destroys the pool if destroy() has not; reports a failure on standard error. Never throws.
    ~zfs_test_pool_t();
    zfs_test_pool_t(const zfs_test_pool_t&) = delete;
    zfs_test_pool_t& operator=(const zfs_test_pool_t&) = delete;

    // Unmounts everything of the pool (bind mounts too), destroys it and forgets its hold tags.
    // Throws std::runtime_error when the pool stays, or when it is gone because a wedged daemon
    // was replaced and the pool could not be imported again (the text names the replacement). A
    // second call does nothing.
    void destroy();
    // How the pool was lost when the fixture replaced a wedged daemon (the daemons, the time and
    // why the import failed), or "" when it was not.
    std::string loss() const;

    const std::string& name() const { return name_; }
    // The files under the pool, in the order given to zpool create.
    const std::vector<std::string>& devices() const { return devices_; }
    // Where the pool's root file system is mounted.
    const std::string& mountpoint() const { return mountpoint_; }

private:
    std::string name_;
    std::vector<std::string> devices_;
    std::string mountpoint_;
    bool destroyed_ = false;
};

// The snapshot names of `dataset` (without the "<dataset>@" part) as zfs-fuse lists them; those
// of its descendants are left out.
std::vector<std::string> zfs_snapshot_names(const std::string& dataset);

}  // namespace test_support
