// The stand-in libzfs.so as the ZFS agent uses it: loaded with dlopen, every name bound with dlsym,
// then driven against a fresh zfs-fuse pool.
#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "agents/zfs/libzfs_api.h"
#include "platform/zfs/mount_table.h"
#include "platform/zfs/property_table.h"
#include "platform/zfs/tests/front_command_run.h"
#include "platform/zfs/tool_output.h"
#include "platform/zfs/tool_runner.h"
#include "tests/support/file_text.h"
#include "tests/support/zfs_pool_test.h"

namespace {

// The 38 functions the agent binds, in its slot order.
// clang-format off
#define KAVOR_LIBZFS_FUNCTIONS(X) \
    X(libzfs_init) \
    X(libzfs_fini) \
    X(libzfs_errno) \
    X(libzfs_error_description) \
    X(uu_free) \
    X(zfs_create) \
    X(zfs_destroy) \
    X(zfs_open) \
    X(zfs_close) \
    X(zfs_get_type) \
    X(zfs_get_name) \
    X(zfs_iter_children) \
    X(zfs_get_pool_handle) \
    X(zfs_get_pool_name) \
    X(zfs_snapshot) \
    X(zfs_get_holds) \
    X(zfs_get_handle) \
    X(zfs_prop_get_int) \
    X(zfs_mount_at) \
    X(zfs_unmount) \
    X(zfs_unmountall) \
    X(zfs_is_mounted) \
    X(zpool_iter) \
    X(zpool_close) \
    X(zpool_get_handle) \
    X(zpool_get_name) \
    X(zpool_get_config) \
    X(zpool_get_prop_int) \
    X(nvlist_lookup_nvlist) \
    X(nvlist_lookup_nvlist_array) \
    X(nvlist_lookup_string) \
    X(nvlist_next_nvpair) \
    X(nvpair_name) \
    X(nvlist_free) \
    X(zfs_prop_get) \
    X(zfs_prop_set) \
    X(zfs_prop_to_name) \
    X(zfs_iter_snapshots_sorted)
// clang-format on

struct libzfs_api_t {
// decltype takes the pointer type from the declaration in the agent's header without using the
// function, so the test binary needs no libzfs at link time. The same list declares the slots here
// and fills them in the constructor, so a name cannot be in one and not in the other.
#define KAVOR_DECLARE_SLOT(name) decltype(&::name) name = nullptr;
    KAVOR_LIBZFS_FUNCTIONS(KAVOR_DECLARE_SLOT)
#undef KAVOR_DECLARE_SLOT
};

// libzfs.so opened as the agent opens it: RTLD_NOW, then every name by dlsym.
class loaded_libzfs_t {
public:
    // A failed load leaves handle_ null and the reason in error_; the constructor does not throw,
    // so the tests have to look at handle_ or complete() before they call through api.
    loaded_libzfs_t() {
        // RTLD_NOW resolves the library's own undefined symbols at once, so a missing dependency
        // fails here and not at some later call. RTLD_LOCAL keeps its names out of the lookup of
        // other libraries.
        handle_ =
            ::dlopen(test_support::zfs_test_environment_t::stand_in_library().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            // Read at once, since a later dl call may replace the message.
            error_ = ::dlerror();
            return;
        }
// A name that is not found is noted and the next one is tried, so one run reports all that are
// missing. Its slot stays null.
#define KAVOR_RESOLVE_SLOT(name)                                 \
    if (void* symbol = ::dlsym(handle_, #name)) {                \
        api.name = reinterpret_cast<decltype(api.name)>(symbol); \
        ++resolved_;                                             \
    } else {                                                     \
        missing_.push_back(#name);                               \
    }
        KAVOR_LIBZFS_FUNCTIONS(KAVOR_RESOLVE_SLOT)
#undef KAVOR_RESOLVE_SLOT
    }
    // After dlclose the pointers in api lead nowhere, so nothing may be called through them once
    // this object is gone.
    ~loaded_libzfs_t() {
        if (handle_ != nullptr) {
            ::dlclose(handle_);
        }
    }
    // Both conditions are needed: when the load failed, no name was looked up and missing_ is
    // empty too.
    bool complete() const {
        return handle_ != nullptr && missing_.empty();
    }

    libzfs_api_t api;
    void* handle_ = nullptr;
    std::string error_;
    int resolved_ = 0;
    std::vector<std::string> missing_;
};

TEST(StandInLibrary, LoadsWithRtldNowAndResolvesAllNamesTheAgentBinds) {
    loaded_libzfs_t library;
    ASSERT_NE(library.handle_, nullptr) << library.error_;
    EXPECT_TRUE(library.missing_.empty()) << testing::PrintToString(library.missing_);
    // The fixed count guards the list itself, because a name dropped from the macro would not turn
    // up in missing_.
    EXPECT_EQ(library.resolved_, 38);
}

struct collected_t {
    const libzfs_api_t* api = nullptr;
    std::vector<std::string> names;
    // With the default of -1 the walk is never stopped. With 0 the first call already has one
    // name, 1 > 0, and returns 7.
    int stop_after = -1;  // return 7 from this call on
};

// Callback for the iterators. The handle passed in belongs to the callback, which has to close it;
// the name is copied into a std::string first.
int collect_dataset(zfs_handle_t* handle, void* data) {
    auto* c = static_cast<collected_t*>(data);
    c->names.push_back(c->api->zfs_get_name(handle));
    c->api->zfs_close(handle);
    return c->stop_after >= 0 && static_cast<int>(c->names.size()) > c->stop_after ? 7 : 0;
}

// Collects the device paths of the leaves. A node with "children" is a group, such as the root or
// a mirror, and contributes nothing but its children's paths; a node without them is a device. The
// pointers that the lookups return belong to the tree and are not freed here.
void collect_device_paths(const libzfs_api_t& api, nvlist_t* tree, std::vector<std::string>* paths) {
    nvlist_t** children = nullptr;
    uint_t count = 0;
    if (api.nvlist_lookup_nvlist_array(tree, "children", &children, &count) == 0) {
        for (uint_t i = 0; i < count; ++i) {
            collect_device_paths(api, children[i], paths);
        }
        return;
    }
    const char* path = nullptr;
    if (api.nvlist_lookup_string(tree, "path", &path) == 0) {
        paths->push_back(path);
    }
}

struct pool_seen_t {
    std::string name;
    std::vector<std::string> devices;
    uint64_t size = 0, free = 0, allocated = 0;
    // Holds the lookup's return code, like the field below. Both start at 0, which means success,
    // so a pool that was not examined cannot pass for one that gave the expected errors.
    int wrong_type = 0;  // looking up the vdev_tree list as a text
    int missing = 0;     // looking up a name the configuration lacks
};

// Reads the sizes and devices of one pool only: the pools of tests that run in parallel come and go.
struct pool_walk_t {
    const libzfs_api_t* api = nullptr;
    std::string only;
    std::vector<pool_seen_t> pools;
};

// Callback for zpool_iter. It closes the pool handle on both ways out and returns 0 so that the
// walk goes on to the next pool.
int collect_pool(zpool_handle_t* pool, void* data) {
    auto* walk = static_cast<pool_walk_t*>(data);
    const libzfs_api_t& api = *walk->api;
    pool_seen_t seen;
    seen.name = api.zpool_get_name(pool);
    // Other pools are recorded by name alone, because one of them may vanish between its listing
    // and a further query.
    if (seen.name != walk->only) {
        walk->pools.push_back(seen);
        api.zpool_close(pool);
        return 0;
    }
    seen.size = api.zpool_get_prop_int(pool, ZPOOL_PROP_SIZE, nullptr);
    seen.free = api.zpool_get_prop_int(pool, ZPOOL_PROP_FREE, nullptr);
    seen.allocated = api.zpool_get_prop_int(pool, ZPOOL_PROP_ALLOCATED, nullptr);
    nvlist_t* config = api.zpool_get_config(pool, nullptr);
    nvlist_t* tree = nullptr;
    if (api.nvlist_lookup_nvlist(config, "vdev_tree", &tree) == 0) {
        collect_device_paths(api, tree, &seen.devices);
    }
    const char* text = nullptr;
    // The two lookups are meant to fail: one asks for an existing name with the wrong type, the
    // other for a name that is not there. Their codes are compared in the mirror test.
    seen.wrong_type = api.nvlist_lookup_string(config, "vdev_tree", &text);
    seen.missing = api.nvlist_lookup_nvlist(config, "no such name", &tree);
    walk->pools.push_back(seen);
    // The configuration belongs to the pool handle, so the handle is closed after the last lookup,
    // when the paths have been copied.
    api.zpool_close(pool);
    return 0;
}

// Passing a null pair asks for the first entry, and each later call for the one after the given
// pair, until nullptr ends the list. An empty list gives an empty result.
std::vector<std::string> hold_tags(const libzfs_api_t& api, nvlist_t* holds) {
    std::vector<std::string> tags;
    for (nvpair_t* pair = api.nvlist_next_nvpair(holds, nullptr); pair != nullptr;
         pair = api.nvlist_next_nvpair(holds, pair)) {
        tags.push_back(api.nvpair_name(pair));
    }
    return tags;
}

// Returns the formatted text of a property, as the last argument asks for no literal value. The
// return code is dropped: the tests compare the text, and the zeroed buffer with its last byte set
// to zero is a terminated string in any case.
std::string property(const libzfs_api_t& api, zfs_handle_t* handle, zfs_prop_t id) {
    char buffer[4096] = {};
    api.zfs_prop_get(handle, id, buffer, sizeof buffer, nullptr, nullptr, 0, B_FALSE);
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

// Looks the folder up in the mount table by its exact text. The test folders hold blanks, so this
// also depends on read_zfs_mounts giving paths in their plain form.
bool is_mount_folder(const std::string& folder) {
    for (const auto& m : zfsstandin::read_zfs_mounts()) {
        if (m.folder == folder) {
            return true;
        }
    }
    return false;
}

class LibzfsStandInTest : public test_support::ZfsPoolTest {
protected:
    void SetUp() override {
        ZfsPoolTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone, so it has
        // to be asked for here before the library is used.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // From here on the tests call slots without a null check, which this assertion makes
        // possible.
        ASSERT_TRUE(library_.complete()) << library_.error_;
        lib_ = api().libzfs_init();
        ASSERT_NE(lib_, nullptr) << "libzfs_init found no zfs-fuse daemon";
    }
    // Runs after a skipped or failed SetUp too, hence the null check. The library handle is closed
    // before the base class cleans up, and library_, a member, is unloaded later still, when the
    // fixture is destroyed.
    void TearDown() override {
        if (lib_ != nullptr) {
            api().libzfs_fini(lib_);
        }
        ZfsPoolTest::TearDown();
    }
    const libzfs_api_t& api() const { return library_.api; }

    loaded_libzfs_t library_;
    libzfs_handle_t* lib_ = nullptr;
};

// One long pass in which later steps build on earlier ones: the dataset made near the top is
// snapshotted, held, mounted, and destroyed at the end. Steps that the rest depends on use ASSERT,
// so that a failure does not lead to calls on null handles.
TEST_F(LibzfsStandInTest, WalksPoolDatasetSnapshotsHoldsAndMountsAsTheAgentDoes) {
    const libzfs_api_t& z = api();
    const std::string pool_name = pool().name();
    const std::string dataset = pool_name + "/data";

    // The pool and its file device (a path with blanks).
    pool_walk_t walk{&z, pool_name, {}};
    // The walk also meets pools of other tests, so the loop below picks ours by name and does not
    // expect it to be the first or the sole one.
    ASSERT_EQ(z.zpool_iter(lib_, collect_pool, &walk), 0) << z.libzfs_error_description(lib_);
    const pool_seen_t* ours = nullptr;
    for (const auto& p : walk.pools) {
        ours = p.name == pool_name ? &p : ours;
    }
    ASSERT_NE(ours, nullptr);
    EXPECT_EQ(ours->devices, pool().devices());
    // 128M files; zfs-fuse reports rounded sizes only.
    EXPECT_GT(ours->size, 100u << 20);
    // The upper bound is the raw size of 128 MiB, the lower one 100 MiB, which leaves room for
    // what the pool keeps for itself and for rounding.
    EXPECT_LE(ours->size, 128u << 20);
    EXPECT_GT(ours->allocated, 0u);
    EXPECT_LE(ours->free, ours->size);

    // A new file system is created unmounted, as by the host library.
    ASSERT_EQ(z.zfs_create(lib_, dataset.c_str(), ZFS_TYPE_FILESYSTEM, nullptr), 0)
        << z.libzfs_error_description(lib_);
    zfs_handle_t* ds = z.zfs_open(lib_, dataset.c_str(), ZFS_TYPE_FILESYSTEM);
    ASSERT_NE(ds, nullptr) << z.libzfs_error_description(lib_);
    EXPECT_EQ(z.zfs_get_handle(ds), lib_);
    EXPECT_STREQ(z.zfs_get_name(ds), dataset.c_str());
    EXPECT_STREQ(z.zfs_get_pool_name(ds), pool_name.c_str());
    EXPECT_EQ(z.zfs_get_type(ds), ZFS_TYPE_FILESYSTEM);
    char* where = nullptr;
    // Without a mount the out pointer must be left null, since there is no text to free.
    EXPECT_EQ(z.zfs_is_mounted(ds, &where), B_FALSE);
    EXPECT_EQ(where, nullptr);

    // Space, mountpoint, compression, dedup and encryption by the agent's property ids.
    EXPECT_GT(z.zfs_prop_get_int(ds, ZFS_PROP_USED), 0u);
    EXPECT_GT(z.zfs_prop_get_int(ds, ZFS_PROP_AVAILABLE), 50u << 20);
    // Plain numbers are used on purpose: 13, 16, 56 and 82 pin "mountpoint", "compression",
    // "dedup" and "encryption" to their places in kDatasetNames. A name inserted before one of
    // them would shift it and fail here.
    EXPECT_EQ(property(z, ds, static_cast<zfs_prop_t>(13)), pool().mountpoint() + "/data");
    EXPECT_STREQ(z.zfs_prop_to_name(static_cast<zfs_prop_t>(16)), "compression");
    EXPECT_STREQ(z.zfs_prop_to_name(static_cast<zfs_prop_t>(56)), "dedup");
    // An id beyond the table yields no name and, as the check of libzfs_errno below shows, no
    // error either.
    EXPECT_EQ(z.zfs_prop_to_name(static_cast<zfs_prop_t>(9999)), nullptr);
    EXPECT_EQ(property(z, ds, ZFS_PROP_COMPRESSION), "off");
    ASSERT_EQ(z.zfs_prop_set(ds, "compression", "gzip"), 0) << z.libzfs_error_description(lib_);
    // The same handle has to give the new value, so what it read before the set may not be served
    // again.
    EXPECT_EQ(property(z, ds, static_cast<zfs_prop_t>(16)), "gzip");
    EXPECT_EQ(property(z, ds, static_cast<zfs_prop_t>(56)), "off");
    // zfs-fuse has no encryption property; the "off" matches what missing_property_value gives for
    // it.
    EXPECT_EQ(property(z, ds, static_cast<zfs_prop_t>(82)), "off");
    EXPECT_EQ(z.libzfs_errno(lib_), 0);

    // Two snapshots, named against their creation order, come back in creation order.
    ASSERT_EQ(z.zfs_snapshot(lib_, (dataset + "@zeta").c_str(), B_FALSE, nullptr), 0);
    ASSERT_EQ(z.zfs_snapshot(lib_, (dataset + "@alpha").c_str(), B_FALSE, nullptr), 0);
    collected_t sorted{&z, {}};
    ASSERT_EQ(z.zfs_iter_snapshots_sorted(ds, collect_dataset, &sorted, 0, 0), 0);
    // By name @alpha would come first, so this order can come only from the time of creation.
    EXPECT_EQ(sorted.names, (std::vector<std::string>{dataset + "@zeta", dataset + "@alpha"}));
    // Children of the pool's root: file systems first, a callback's non-zero result stops the walk.
    zfs_handle_t* root = z.zfs_open(lib_, pool_name.c_str(), ZFS_TYPE_FILESYSTEM);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(z.zfs_snapshot(lib_, (pool_name + "@top").c_str(), B_FALSE, nullptr), 0);
    collected_t children{&z, {}};
    EXPECT_EQ(z.zfs_iter_children(root, collect_dataset, &children), 0);
    // Only direct children are listed: the two snapshots of the dataset are absent, while the
    // pool's own @top is there.
    EXPECT_EQ(children.names, (std::vector<std::string>{dataset, pool_name + "@top"}));
    // stop_after is 0, so the first callback returns 7; the iterator has to hand back that very
    // value, and a single name has been collected.
    collected_t stopped{&z, {}, 0};
    EXPECT_EQ(z.zfs_iter_children(root, collect_dataset, &stopped), 7);
    EXPECT_EQ(stopped.names.size(), 1u);
    z.zfs_close(root);

    // A hold made through the front command is a hold tag of the library.
    const std::string held = dataset + "@zeta";
    // The hold is made by another process, so the library can learn of it only from what both
    // share and not from its own memory.
    const auto hold = test_support::run_front_command({"hold", "keep me", held});
    ASSERT_TRUE(hold.succeeded()) << hold.error_text();
    zfs_handle_t* snapshot = z.zfs_open(lib_, held.c_str(), ZFS_TYPE_SNAPSHOT);
    ASSERT_NE(snapshot, nullptr) << z.libzfs_error_description(lib_);
    EXPECT_EQ(z.zfs_get_type(snapshot), ZFS_TYPE_SNAPSHOT);
    nvlist_t* holds = nullptr;
    ASSERT_EQ(z.zfs_get_holds(snapshot, &holds), 0) << z.libzfs_error_description(lib_);
    EXPECT_EQ(hold_tags(z, holds), std::vector<std::string>{"keep me"});
    z.nvlist_free(holds);
    ASSERT_TRUE(test_support::run_front_command({"release", "keep me", held}).succeeded());
    // Asked again through the handle that was opened before the release, and still the tag is
    // gone: holds are not remembered from the first read. Every list obtained is freed by the
    // caller.
    ASSERT_EQ(z.zfs_get_holds(snapshot, &holds), 0) << z.libzfs_error_description(lib_);
    EXPECT_TRUE(hold_tags(z, holds).empty());
    z.nvlist_free(holds);
    z.zfs_close(snapshot);

    // Mounted at a folder of ours (a bind mount of its own mount), then unmounted again.
    const std::string mount_folder = folder() + "/mount here";
    ASSERT_EQ(z.zfs_mount_at(ds, nullptr, 0, mount_folder.c_str()), 0) << z.libzfs_error_description(lib_);
    EXPECT_TRUE(is_mount_folder(mount_folder));
    // The temporary stream is closed at the end of the statement, so the bytes are written before
    // the file is read back. Written below the bind mount and read below the dataset's own
    // mountpoint, they show that both are one file system.
    std::ofstream(mount_folder + "/written there") << "bytes";
    std::stringstream read;
    read << std::ifstream(pool().mountpoint() + "/data/written there").rdbuf();
    EXPECT_EQ(read.str(), "bytes");
    EXPECT_EQ(z.zfs_is_mounted(ds, &where), B_TRUE);
    ASSERT_NE(where, nullptr);
    // The folder reported is the dataset's own mountpoint, not the one passed to zfs_mount_at. The
    // text is allocated for the caller and goes back through uu_free.
    EXPECT_EQ(std::string(where), pool().mountpoint() + "/data");
    z.uu_free(where);
    // Takes away the bind mount alone; the call with a null folder below then unmounts the
    // dataset's own mount. A null second argument to zfs_is_mounted means that the folder is not
    // wanted.
    ASSERT_EQ(z.zfs_unmount(ds, mount_folder.c_str(), 0), 0) << z.libzfs_error_description(lib_);
    EXPECT_FALSE(is_mount_folder(mount_folder));
    ASSERT_EQ(z.zfs_unmount(ds, nullptr, 0), 0) << z.libzfs_error_description(lib_);
    EXPECT_EQ(z.zfs_is_mounted(ds, nullptr), B_FALSE);

    // Snapshots, then the dataset, are destroyed; it cannot be opened afterwards.
    for (const char* name : {"@alpha", "@zeta"}) {
        zfs_handle_t* s = z.zfs_open(lib_, (dataset + name).c_str(), ZFS_TYPE_SNAPSHOT);
        ASSERT_NE(s, nullptr);
        // Destroying does not release the handle, which still has to be closed.
        EXPECT_EQ(z.zfs_destroy(s, B_FALSE), 0) << z.libzfs_error_description(lib_);
        z.zfs_close(s);
    }
    collected_t none{&z, {}};
    // The dataset handle has been open all along and listed two snapshots earlier; now it must
    // show none.
    EXPECT_EQ(z.zfs_iter_snapshots_sorted(ds, collect_dataset, &none, 0, 0), 0);
    EXPECT_TRUE(none.names.empty());
    // Succeeds because the snapshots went first.
    EXPECT_EQ(z.zfs_destroy(ds, B_FALSE), 0) << z.libzfs_error_description(lib_);
    z.zfs_close(ds);
    EXPECT_EQ(z.zfs_open(lib_, dataset.c_str(), ZFS_TYPE_FILESYSTEM), nullptr);
}

// Provokes one failure after another and checks the code and, for two of them, the full text.
// libzfs_errno speaks of the latest failure, so it is read right after the call in question.
TEST_F(LibzfsStandInTest, FailuresCarryTheToolsErrorTextAndCode) {
    const libzfs_api_t& z = api();
    EXPECT_EQ(z.libzfs_errno(lib_), 0);
    const std::string missing = pool().name() + "/missing";
    EXPECT_EQ(z.zfs_open(lib_, missing.c_str(), ZFS_TYPE_FILESYSTEM), nullptr);
    EXPECT_EQ(z.libzfs_errno(lib_), EZFS_NOENT);
    EXPECT_STREQ(z.libzfs_error_description(lib_),
                 ("cannot open '" + missing + "': dataset does not exist").c_str());

    // A snapshot asked for as a file system only.
    const std::string snapshot = pool().name() + "@s";
    ASSERT_EQ(z.zfs_snapshot(lib_, snapshot.c_str(), B_FALSE, nullptr), 0);
    EXPECT_EQ(z.zfs_open(lib_, snapshot.c_str(), ZFS_TYPE_FILESYSTEM), nullptr);
    // The snapshot exists but is not of the requested type, which has to be told apart from
    // EZFS_NOENT above.
    EXPECT_EQ(z.libzfs_errno(lib_), EZFS_BADTYPE);

    zfs_handle_t* root = z.zfs_open(lib_, pool().name().c_str(), ZFS_TYPE_FILESYSTEM);
    ASSERT_NE(root, nullptr);
    EXPECT_NE(z.zfs_prop_set(root, "compression", "no-such-algorithm"), 0);
    EXPECT_EQ(z.libzfs_errno(lib_), EZFS_BADPROP);
    // Searches for the property's name alone, so the rest of the wording is left open here.
    EXPECT_NE(std::string(z.libzfs_error_description(lib_)).find("compression"), std::string::npos);
    const std::string twice = pool().name() + "/twice";
    ASSERT_EQ(z.zfs_create(lib_, twice.c_str(), ZFS_TYPE_FILESYSTEM, nullptr), 0);
    // The first create must succeed for the second to fail for the expected reason.
    EXPECT_NE(z.zfs_create(lib_, twice.c_str(), ZFS_TYPE_FILESYSTEM, nullptr), 0);
    EXPECT_EQ(z.libzfs_errno(lib_), EZFS_EXISTS);
    EXPECT_STREQ(z.libzfs_error_description(lib_),
                 ("cannot create '" + twice + "': dataset already exists").c_str());
    z.zfs_close(root);
}

// Covers a dataset with two mounts, its own and a bind mount at another folder. It goes through
// the orders in which they can be taken down and checks the mount table after the steps, since a
// return code of 0 does not always mean that the mount is gone.
TEST_F(LibzfsStandInTest, KeepsZfsFuseFromLosingTrackOfABoundDataset) {
    const libzfs_api_t& z = api();
    const std::string dataset = pool().name() + "/bound";
    ASSERT_EQ(z.zfs_create(lib_, dataset.c_str(), ZFS_TYPE_FILESYSTEM, nullptr), 0);
    zfs_handle_t* ds = z.zfs_open(lib_, dataset.c_str(), ZFS_TYPE_FILESYSTEM);
    ASSERT_NE(ds, nullptr);
    const std::string own = pool().mountpoint() + "/bound";
    const std::string mount_folder = folder() + "/bind of it";
    // One call makes both mounts: the one at own, which zfs-fuse does, and the bind mount of it at
    // mount_folder. A second call for the same folder is refused as busy.
    ASSERT_EQ(z.zfs_mount_at(ds, nullptr, 0, mount_folder.c_str()), 0) << z.libzfs_error_description(lib_);
    EXPECT_NE(z.zfs_mount_at(ds, nullptr, 0, mount_folder.c_str()), 0);
    EXPECT_EQ(z.libzfs_errno(lib_), EZFS_BUSY);

    // Its own mount waits for the bind mount that rests on it; the dataset may not go meanwhile.
    EXPECT_EQ(z.zfs_unmount(ds, own.c_str(), 0), 0) << z.libzfs_error_description(lib_);
    EXPECT_TRUE(is_mount_folder(own));
    EXPECT_NE(z.zfs_destroy(ds, B_FALSE), 0);
    EXPECT_EQ(z.libzfs_errno(lib_), EZFS_BUSY);
    // An unmount of a folder where nothing is mounted fails with a code of its own and leaves the
    // existing bind mount in place.
    EXPECT_NE(z.zfs_unmount(ds, (folder() + "/not mounted").c_str(), 0), 0);
    EXPECT_EQ(z.libzfs_errno(lib_), EZFS_UMOUNTFAILED);
    EXPECT_TRUE(is_mount_folder(mount_folder));
    // The last bind mount takes the waiting own mount along.
    ASSERT_EQ(z.zfs_unmount(ds, mount_folder.c_str(), 0), 0) << z.libzfs_error_description(lib_);
    EXPECT_FALSE(is_mount_folder(mount_folder));
    EXPECT_FALSE(is_mount_folder(own));

    // Everything below the dataset goes at once, bind mounts first.
    ASSERT_EQ(z.zfs_mount_at(ds, nullptr, 0, mount_folder.c_str()), 0) << z.libzfs_error_description(lib_);
    // The postponed unmount is used up by now: a new mount brings the own mount back, and it
    // stays.
    EXPECT_TRUE(is_mount_folder(own));
    ASSERT_EQ(z.zfs_unmountall(ds, 0), 0) << z.libzfs_error_description(lib_);
    EXPECT_FALSE(is_mount_folder(mount_folder));
    EXPECT_FALSE(is_mount_folder(own));
    EXPECT_EQ(z.zfs_destroy(ds, B_FALSE), 0) << z.libzfs_error_description(lib_);
    z.zfs_close(ds);
}

// A mount at a chosen folder starts from the dataset's own mount. With mountpoint "none" there is
// no such mount, so the call has to fail and not fall back to something else.
TEST_F(LibzfsStandInTest, ANoneMountpointCannotBeMountedElsewhere) {
    const libzfs_api_t& z = api();
    const std::string dataset = pool().name() + "/hidden";
    ASSERT_EQ(z.zfs_create(lib_, dataset.c_str(), ZFS_TYPE_FILESYSTEM, nullptr), 0);
    zfs_handle_t* ds = z.zfs_open(lib_, dataset.c_str(), ZFS_TYPE_FILESYSTEM);
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(z.zfs_prop_set(ds, "mountpoint", "none"), 0);
    EXPECT_EQ(property(z, ds, ZFS_PROP_MOUNTPOINT), "none");
    EXPECT_NE(z.zfs_mount_at(ds, nullptr, 0, (folder() + "/somewhere").c_str()), 0);
    // Distinct from EZFS_BUSY, which the same call gives further down once the dataset is mounted
    // at the folder.
    EXPECT_EQ(z.libzfs_errno(lib_), EZFS_MOUNTFAILED);
    // Setting the mountpoint to a folder mounts it there (the host library does so too), after
    // which mounting at that folder again fails as busy.
    const std::string mount_folder = folder() + "/per manent";
    ASSERT_EQ(z.zfs_prop_set(ds, "mountpoint", mount_folder.c_str()), 0);
    EXPECT_TRUE(is_mount_folder(mount_folder));
    EXPECT_NE(z.zfs_mount_at(ds, nullptr, 0, mount_folder.c_str()), 0);
    EXPECT_EQ(z.libzfs_errno(lib_), EZFS_BUSY);
    // A single unmount is enough here, as the folder is the dataset's own mountpoint and no bind
    // mount lies beside it.
    EXPECT_EQ(z.zfs_unmount(ds, mount_folder.c_str(), 0), 0) << z.libzfs_error_description(lib_);
    EXPECT_FALSE(is_mount_folder(mount_folder));
    z.zfs_close(ds);
}

// zfs-fuse remounts a dataset whose mountpoint changes at once after unmounting it, and now and
// then finds it still busy with the last releases of files just written there.
TEST_F(LibzfsStandInTest, AMountpointMovedRightAfterWritesIsMountedAtItsNewFolder) {
    const libzfs_api_t& z = api();
    const std::string dataset = pool().name() + "/moving";
    ASSERT_EQ(z.zfs_create(lib_, dataset.c_str(), ZFS_TYPE_FILESYSTEM, nullptr), 0);
    zfs_handle_t* ds = z.zfs_open(lib_, dataset.c_str(), ZFS_TYPE_FILESYSTEM);
    ASSERT_NE(ds, nullptr);
    std::string at = folder() + "/move 0";
    ASSERT_EQ(z.zfs_prop_set(ds, "mountpoint", at.c_str()), 0) << z.libzfs_error_description(lib_);
    // Unlike the step from "none" in the test above, setting the mountpoint of a dataset that is
    // unmounted but has a folder does not mount it, so this mount must succeed and not be busy.
    ASSERT_EQ(z.zfs_mount_at(ds, nullptr, 0, at.c_str()), 0) << z.libzfs_error_description(lib_);
    // The collision comes up now and then only, so the move is repeated up to 40 times. The checks
    // inside are EXPECTs, and HasFailure ends the loop after the first round that fails.
    for (int move = 1; move <= 40 && !HasFailure(); ++move) {
        for (int n = 0; n < 20; ++n) {
            // Each stream is closed at once, and the last of the 20 just before the property is
            // set, which keeps the releases as late as possible.
            std::ofstream(at + "/file " + std::to_string(n)) << "written before move " << move;
        }
        const std::string next = folder() + "/move " + std::to_string(move);
        EXPECT_EQ(z.zfs_prop_set(ds, "mountpoint", next.c_str()), 0)
            << "move " << move << ": " << z.libzfs_error_description(lib_);
        EXPECT_EQ(property(z, ds, ZFS_PROP_MOUNTPOINT), next);
        EXPECT_TRUE(is_mount_folder(next)) << "move " << move;
        // The old folder must be free again; a mount left behind there would mean that the move
        // added a second mount.
        EXPECT_FALSE(is_mount_folder(at)) << "move " << move;
        std::ifstream moved(next + "/file 19");
        std::string text;
        std::getline(moved, text);
        // The text carries the number of the move, so a file left from an earlier round would not
        // pass. After move 3 the file has to say "written before move 3".
        EXPECT_EQ(text, "written before move " + std::to_string(move));
        // The next round writes into the folder just reached, so the moves form a chain from "move
        // 0" onwards.
        at = next;
    }
    EXPECT_EQ(z.zfs_unmount(ds, at.c_str(), 0), 0) << z.libzfs_error_description(lib_);
    z.zfs_close(ds);
}

// A current ZFS on Linux mounts over a folder that is not empty (its overlay property, on by
// default): a clone over its share's dataset, a dataset over the host's files. zfs-fuse refuses
// such a folder, and an unmount of a folder takes whatever lies on top there.
TEST_F(LibzfsStandInTest, MountsOverAFolderThatIsNotEmptyAndUnmountsOnlyTheMountOnTop) {
    const libzfs_api_t& z = api();
    const std::string point = folder() + "/share point";
    const std::string lower = pool().name() + "/lower";
    const std::string upper = pool().name() + "/upper";
    ASSERT_EQ(z.zfs_create(lib_, lower.c_str(), ZFS_TYPE_FILESYSTEM, nullptr), 0);
    ASSERT_EQ(z.zfs_create(lib_, upper.c_str(), ZFS_TYPE_FILESYSTEM, nullptr), 0);
    zfs_handle_t* below = z.zfs_open(lib_, lower.c_str(), ZFS_TYPE_FILESYSTEM);
    zfs_handle_t* above = z.zfs_open(lib_, upper.c_str(), ZFS_TYPE_FILESYSTEM);
    ASSERT_NE(below, nullptr);
    ASSERT_NE(above, nullptr);
    // The library creates a file system unmounted.
    for (const auto& [handle, at, text] : {std::make_tuple(below, point, "in lower"),
                                           std::make_tuple(above, folder() + "/upper", "in upper")}) {
        // The two datasets start at separate folders, each with its own text in a file of the same
        // name. What point + "/file" says later therefore names the dataset on top.
        ASSERT_EQ(z.zfs_prop_set(handle, "mountpoint", at.c_str()), 0) << z.libzfs_error_description(lib_);
        ASSERT_EQ(z.zfs_mount_at(handle, nullptr, 0, at.c_str()), 0) << z.libzfs_error_description(lib_);
        std::ofstream(at + "/file") << text;
    }

    // Moved over the other dataset's mount (the remount after the property is set).
    ASSERT_EQ(z.zfs_prop_set(above, "mountpoint", point.c_str()), 0) << z.libzfs_error_description(lib_);
    // The source of the topmost mount is the dataset's name, which settles who would be hit by an
    // unmount of that folder.
    EXPECT_EQ(zfsstandin::top_mount_at(point).source, upper);
    EXPECT_EQ(test_support::read_file(point + "/file"), "in upper");
    // The dataset below is not what an unmount of the folder would take.
    EXPECT_NE(z.zfs_unmount(below, point.c_str(), 0), 0);
    EXPECT_EQ(z.libzfs_errno(lib_), EZFS_BUSY);
    EXPECT_STREQ(z.libzfs_error_description(lib_),
                 ("cannot unmount '" + point + "': '" + upper + "' is mounted over it").c_str());
    // The null folder stands for the dataset's own mountpoint, which is the same covered folder,
    // so this is refused as well and upper stays on top.
    EXPECT_NE(z.zfs_unmount(below, nullptr, 0), 0);
    EXPECT_EQ(zfsstandin::top_mount_at(point).source, upper);

    // Unmounted, the folder shows the dataset below; mounted again (its own mount), the one above.
    ASSERT_EQ(z.zfs_unmount(above, nullptr, 0), 0) << z.libzfs_error_description(lib_);
    // The lower mount was covered and not removed, so its file is back without a new mount.
    EXPECT_EQ(test_support::read_file(point + "/file"), "in lower");
    ASSERT_EQ(z.zfs_mount_at(above, nullptr, 0, point.c_str()), 0) << z.libzfs_error_description(lib_);
    EXPECT_EQ(test_support::read_file(point + "/file"), "in upper");
    // Top first, then the one below; in the reverse order the first call would be refused, as
    // shown above.
    ASSERT_EQ(z.zfs_unmount(above, point.c_str(), 0), 0) << z.libzfs_error_description(lib_);
    ASSERT_EQ(z.zfs_unmount(below, point.c_str(), 0), 0) << z.libzfs_error_description(lib_);

    // Over the host's own files, which are there again once it is unmounted.
    EXPECT_EQ(test_support::read_file(point + "/file"), "");
    std::ofstream(point + "/host's") << "the host's own";
    ASSERT_EQ(z.zfs_mount_at(above, nullptr, 0, point.c_str()), 0) << z.libzfs_error_description(lib_);
    EXPECT_EQ(test_support::read_file(point + "/file"), "in upper");
    ASSERT_EQ(z.zfs_unmount(above, nullptr, 0), 0) << z.libzfs_error_description(lib_);
    // The host's file was hidden during the mount and must come back unchanged.
    EXPECT_EQ(test_support::read_file(point + "/host's"), "the host's own");
    EXPECT_FALSE(is_mount_folder(point));
    z.zfs_close(above);
    z.zfs_close(below);
}

// Every dataset below the one a handle is for, depth first as the agent walks a pool.
struct walked_t {
    const libzfs_api_t* api = nullptr;
    std::vector<std::string> names;
};

// Callback that calls the iterator again for the handle it was given, so names are collected
// parent first. The handle is closed after its children have been walked, since the walk needs it.
// The result is passed up, so a non-zero value from deep down would end the whole walk.
int walk_dataset(zfs_handle_t* handle, void* data) {
    auto* walk = static_cast<walked_t*>(data);
    walk->names.push_back(walk->api->zfs_get_name(handle));
    const int result = walk->api->zfs_iter_children(handle, walk_dataset, data);
    walk->api->zfs_close(handle);
    return result;
}

// The lines of the tool log, one per tool process since it was set.
size_t tool_runs_noted(const std::string& log) {
    std::ifstream file(log);
    size_t lines = 0;
    for (std::string line; std::getline(file, line);) {
        ++lines;
    }
    return lines;
}

// Compares the library with the tool itself for a pool's root, a file system, a snapshot and a
// clone. This is the test that holds dataset_property_format to the truth: a property put in the
// wrong list there differs from the tool's text here.
TEST_F(LibzfsStandInTest, FormattedTextsAreThoseOfTheTool) {
    const libzfs_api_t& z = api();
    const std::string dataset = pool().name() + "/formats";
    // The real tool is used because it also mounts the new dataset, which the file written next
    // relies on. A reservation of 1025 is one byte above 1K and 300000 bytes are no round size
    // either, so rounding is exercised, while 10M and 16K are exact.
    ASSERT_TRUE(zfsstandin::run_tool(
                    zfsstandin::kRealZfs,
                    {"create", "-o", "quota=10M", "-o", "reservation=1025", "-o", "recordsize=16K", dataset})
                    .succeeded());
    std::ofstream(pool().mountpoint() + "/formats/some bytes") << std::string(300000, 'x');
    ASSERT_EQ(z.zfs_snapshot(lib_, (dataset + "@then").c_str(), B_FALSE, nullptr), 0);
    // The blank in the clone's name checks that names are passed and split without cutting at
    // blanks.
    ASSERT_TRUE(zfsstandin::run_tool(zfsstandin::kRealZfs, {"clone", dataset + "@then", dataset + " clone"})
                    .succeeded());

    for (const std::string& name : {pool().name(), dataset, dataset + "@then", dataset + " clone"}) {
        SCOPED_TRACE(name);
        // Run without -p, so these are the texts meant for people, one row for each listed
        // property.
        const auto tool = zfsstandin::run_tool(
            zfsstandin::kRealZfs,
            {"get", "-H", "-o", "property,value", zfsstandin::zfs_fuse_dataset_properties(), name});
        ASSERT_TRUE(tool.succeeded()) << tool.error_text();
        // Both types are allowed, as the list of names mixes snapshots and file systems.
        zfs_handle_t* handle = z.zfs_open(lib_, name.c_str(), ZFS_TYPE_FILESYSTEM | ZFS_TYPE_SNAPSHOT);
        ASSERT_NE(handle, nullptr) << z.libzfs_error_description(lib_);
        size_t compared = 0;
        for (const std::string& line : zfsstandin::split_lines(tool.out)) {
            const auto fields = zfsstandin::split_tabs(line);
            ASSERT_EQ(fields.size(), 2u) << line;
            int id = 0;
            // Goes from name to id by counting up through the table: "quota" stops at 8. An
            // unknown name runs on to nullptr, which the assertion after the loop catches.
            while (zfsstandin::dataset_property_name(id) != nullptr &&
                   fields[0] != zfsstandin::dataset_property_name(id)) {
                ++id;
            }
            ASSERT_NE(zfsstandin::dataset_property_name(id), nullptr) << fields[0];
            char buffer[4096] = {};
            const int result = z.zfs_prop_get(handle, static_cast<zfs_prop_t>(id), buffer, sizeof buffer,
                                              nullptr, nullptr, 0, B_FALSE);
            // "-": the property does not apply to this kind of dataset.
            EXPECT_EQ(result == 0 ? std::string(buffer) : "-", fields[1]) << fields[0];
            ++compared;
        }
        // The number of names in zfs_fuse_dataset_properties(). Without this check an empty output
        // from the tool would pass with nothing compared.
        EXPECT_EQ(compared, 56u);
        z.zfs_close(handle);
    }
}

// Counts the tool processes behind open, list and walk, so it fails when a change makes the
// library read more often even though the names stay right. The counts are exact and not upper
// limits.
TEST_F(LibzfsStandInTest, AWalkReadsTheTreeOnceAndAgainAfterAChangeThroughTheHandle) {
    const libzfs_api_t& z = api();
    const std::string top = pool().name() + "/walked";
    for (const std::string& name : {top, top + "/one", top + "/one/below", top + "/two"}) {
        ASSERT_EQ(z.zfs_create(lib_, name.c_str(), ZFS_TYPE_FILESYSTEM, nullptr), 0)
            << z.libzfs_error_description(lib_);
    }
    // Made by the tool directly and before the log is switched on, so neither this nor the creates
    // above are counted.
    ASSERT_TRUE(zfsstandin::run_tool(zfsstandin::kRealZfs, {"snapshot", "-r", top + "@first"}).succeeded());
    const std::string log = folder() + "/tool runs";
    // run_tool goes by this variable in the current process, so from here on its runs add lines to
    // the log.
    ASSERT_EQ(::setenv(zfsstandin::kToolLogVariable, log.c_str(), 1), 0);

    // The open reads the dataset with its snapshots and children: listing its snapshots needs no
    // more; the walk of everything below it takes one read.
    zfs_handle_t* handle = z.zfs_open(lib_, top.c_str(), ZFS_TYPE_FILESYSTEM);
    ASSERT_NE(handle, nullptr) << z.libzfs_error_description(lib_);
    collected_t snapshots{&z, {}};
    EXPECT_EQ(z.zfs_iter_snapshots_sorted(handle, collect_dataset, &snapshots, 0, 0), 0);
    EXPECT_EQ(snapshots.names, std::vector<std::string>{top + "@first"});
    // One run covers both the open and the list of snapshots.
    EXPECT_EQ(tool_runs_noted(log), 1u);
    walked_t walk{&z, {}};
    EXPECT_EQ(z.zfs_iter_children(handle, walk_dataset, &walk), 0);
    // A dataset's child file systems come before its own snapshots at each level: "one/below" with
    // its snapshot is finished before "one@first", and the starting dataset's @first comes last.
    // The starting dataset itself is not in the list.
    EXPECT_EQ(walk.names, (std::vector<std::string>{top + "/one", top + "/one/below",
                                                    top + "/one/below@first", top + "/one@first",
                                                    top + "/two", top + "/two@first", top + "@first"}));
    EXPECT_EQ(tool_runs_noted(log), 2u);

    // Made through the handle: the next walk reads anew and sees it.
    ASSERT_EQ(z.zfs_snapshot(lib_, (top + "/two@second").c_str(), B_FALSE, nullptr), 0);
    // Counted after the snapshot, which runs the tool itself, so that the difference below is that
    // of the walk alone.
    const size_t before = tool_runs_noted(log);
    walked_t again{&z, {}};
    EXPECT_EQ(z.zfs_iter_children(handle, walk_dataset, &again), 0);
    // Exactly one more: the change made the library drop what it had read, yet a single read
    // serves the whole tree again.
    EXPECT_EQ(tool_runs_noted(log), before + 1);
    EXPECT_NE(std::find(again.names.begin(), again.names.end(), top + "/two@second"), again.names.end());
    ::unsetenv(zfsstandin::kToolLogVariable);
    z.zfs_close(handle);
}

class LibzfsMirrorTest : public LibzfsStandInTest {
protected:
    // The pool is built from these options, so the inherited fixture runs unchanged on two devices
    // in a mirror.
    test_support::zfs_test_pool_t::options_t pool_options() const override {
        test_support::zfs_test_pool_t::options_t mirror;
        mirror.devices = 2;
        mirror.mirror = true;
        return mirror;
    }
};

TEST_F(LibzfsMirrorTest, ConfigurationListsTheMirrorsLeavesOnly) {
    pool_walk_t walk{&api(), pool().name(), {}};
    ASSERT_EQ(api().zpool_iter(lib_, collect_pool, &walk), 0);
    for (const auto& p : walk.pools) {
        if (p.name == pool().name()) {
            // The mirror is a node between the root and the two files; a path reported for it
            // would make the list longer than the pool's devices.
            EXPECT_EQ(p.devices, pool().devices());
            EXPECT_EQ(p.devices.size(), 2u);
            // A wrong type and an absent name have to give different codes, as the nvlist
            // functions of the host library do.
            EXPECT_EQ(p.wrong_type, EINVAL);
            EXPECT_EQ(p.missing, ENOENT);
            return;
        }
    }
    // Reached only when the pool was not in the list, which would otherwise let the test pass
    // without a single check of the devices.
    ADD_FAILURE() << "zpool_iter did not show " << pool().name();
}

}  // namespace
