// libzfs.so for tests: the functions of agents/zfs/libzfs_api.h over zfs-fuse's zfs and zpool
// commands. Handles carry what the commands printed when they were opened; a library handle serves
// the iterations below what it has read from that one read, until a change made through it; every
// change runs a command and reads the result back. What zfs-fuse cannot do exactly is in README.md.
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#pragma GCC visibility push(default)
#include "agents/zfs/libzfs_api.h"
#pragma GCC visibility pop
#include "platform/zfs/hold_registry.h"
#include "platform/zfs/mount_table.h"
#include "platform/zfs/nvlist_impl.h"
#include "platform/zfs/property_table.h"
#include "platform/zfs/tool_output.h"
#include "platform/zfs/tool_runner.h"

namespace {

using zfsstandin::kRealZfs;
using zfsstandin::kRealZpool;
using zfsstandin::run_tool;
using zfsstandin::throw_if_failed;
using zfsstandin::tool_error_t;
using zfsstandin::tool_result_t;

constexpr const char* kDaemonSocket = "/var/run/zfs/zfs_socket";

// One property of a dataset as both `zfs get -p` (literal) and `zfs get` (formatted) print it. The
// formatted text is derived from the literal one where the tools' rule is known (tool_output.h);
// otherwise it is read when somebody asks for it.
struct property_t {
    std::string literal;
    std::string formatted;
    std::string source;
    bool formatted_known = true;
};
using property_map_t = std::map<std::string, property_t>;

}  // namespace

struct libzfs_handle {
    int error = 0;
    std::string description;
    // What the reads through this handle gave, by dataset name, and the subtrees they covered
    // whole: a root with depth 1 for its own snapshots and direct children, 0 for everything below
    // it. Iterations inside a covered subtree are served from here; every change made through the
    // handle drops it all. Like a handle of the host library it does not notice changes made by
    // others meanwhile.
    std::map<std::string, property_map_t> datasets;
    std::map<std::string, int> covered;
    void forget() {
        datasets.clear();
        covered.clear();
    }
};

struct zpool_handle {
    libzfs_handle* library = nullptr;
    std::string name;
    std::map<std::string, std::string> properties;  // as `zpool list -H` prints them
    bool listed = false;                            // properties read (lazily for a dataset's pool)
    nvlist* config = nullptr;                       // read on first use, owned
    ~zpool_handle() { delete config; }
};

struct zfs_handle {
    libzfs_handle* library = nullptr;
    std::string name;
    std::string pool_name;
    zfs_type_t type = ZFS_TYPE_FILESYSTEM;
    property_map_t properties;
    // All of zfs_fuse_dataset_properties() were read, not only the core ones.
    bool complete = false;
    std::unique_ptr<zpool_handle> pool;  // zfs_get_pool_handle's, owned
};

namespace {

int fail(libzfs_handle* library, int code, const std::string& text) {
    if (library != nullptr) {
        library->error = code == 0 ? EZFS_UNKNOWN : code;
        library->description = text;
    }
    return -1;
}

// Runs `body`; a failure becomes the handle's error and -1. Callbacks of the caller are never run
// inside, so their exceptions pass untouched.
template <typename Body>
int guarded(libzfs_handle* library, Body&& body) {
    try {
        return body();
    } catch (const tool_error_t& e) {
        return fail(library, e.code(), e.what());
    } catch (const std::bad_alloc&) {
        return fail(library, EZFS_NOMEM, "out of memory");
    } catch (const std::exception& e) {
        return fail(library, EZFS_UNKNOWN, e.what());
    }
}

std::string quoted_name(const std::string& name) {
    return "'" + name + "'";
}

zfs_type_t type_of(const std::string& text) {
    if (text == "snapshot") {
        return ZFS_TYPE_SNAPSHOT;
    }
    if (text == "volume") {
        return ZFS_TYPE_VOLUME;
    }
    return ZFS_TYPE_FILESYSTEM;
}

std::string pool_of(const std::string& name) {
    return name.substr(0, name.find_first_of("/@"));
}

// One `zfs get -p` of the properties `list` of the datasets `names` (after `options` such as -r),
// by dataset name. Formatted texts are derived from the literal ones where the rule is known.
std::map<std::string, property_map_t> read_properties(const std::vector<std::string>& options,
                                                      const std::vector<std::string>& names,
                                                      const std::string& list) {
    std::vector<std::string> args = {"get", "-H", "-p"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-o", "name,property,value,source", list, "--"});
    args.insert(args.end(), names.begin(), names.end());
    const tool_result_t result = run_tool(kRealZfs, args);
    throw_if_failed(result);
    std::map<std::string, property_map_t> datasets;
    for (auto& row : zfsstandin::parse_property_rows(result.out)) {
        property_t& p = datasets[row.name][row.property];
        p.formatted_known = zfsstandin::format_property_value(row.property, row.value, &p.formatted);
        p.literal = std::move(row.value);
        p.source = std::move(row.source);
    }
    return datasets;
}

// Whether `name` lies in the subtree below `root` that a read of depth `depth` covered.
bool covered_by(const std::string& root, int depth, const std::string& name) {
    if (name == root) {
        return true;
    }
    if (name.size() <= root.size() + 1 || name.compare(0, root.size(), root) != 0 ||
        (name[root.size()] != '/' && name[root.size()] != '@')) {
        return false;
    }
    return depth == 0 || name.find_first_of("/@", root.size() + 1) == std::string::npos;
}

// Whether the library's reads cover what lies below `name` down to `depth` (1: its snapshots and
// direct children; 0: everything).
bool covers(const libzfs_handle& library, const std::string& name, int depth) {
    for (const auto& [root, read_depth] : library.covered) {
        if (read_depth == 0 ? covered_by(root, 0, name) : (depth == 1 && root == name)) {
            return true;
        }
    }
    return false;
}

// Reads `name` and what lies below it down to `depth` (1 or 0, as in covers) in one run, keeps it
// in the library and returns the dataset's own properties. A name the tool does not know fails
// with its error.
property_map_t read_subtree(libzfs_handle* library, const std::string& name, int depth) {
    std::vector<std::string> options = {"-r"};
    if (depth == 1) {
        options.insert(options.end(), {"-d", "1"});
    }
    auto datasets = read_properties(options, {name}, zfsstandin::core_dataset_properties());
    const auto it = datasets.find(name);
    if (it == datasets.end()) {
        throw tool_error_t(EZFS_NOENT, "cannot open " + quoted_name(name) + ": dataset does not exist");
    }
    property_map_t own = it->second;
    for (auto& [dataset, properties] : datasets) {
        library->datasets[dataset] = std::move(properties);
    }
    int& covered = library->covered.emplace(name, depth).first->second;
    covered = covered == 0 || depth == 0 ? 0 : 1;
    return own;
}

std::unique_ptr<zfs_handle> make_handle(libzfs_handle* library, const std::string& name,
                                        property_map_t properties) {
    auto handle = std::make_unique<zfs_handle>();
    handle->library = library;
    handle->name = name;
    handle->pool_name = pool_of(name);
    handle->properties = std::move(properties);
    handle->type = type_of(handle->properties["type"].literal);
    return handle;
}

// Reads the handle's properties again: the core ones, or all when it had read all.
void refresh(zfs_handle* handle) {
    const std::string& list =
        handle->complete ? zfsstandin::zfs_fuse_dataset_properties() : zfsstandin::core_dataset_properties();
    auto datasets = read_properties({}, {handle->name}, list);
    const auto it = datasets.find(handle->name);
    if (it == datasets.end()) {
        throw tool_error_t(EZFS_NOENT,
                           "cannot open " + quoted_name(handle->name) + ": dataset does not exist");
    }
    handle->properties = std::move(it->second);
}

// The property `name` of the handle, reading all of them once when it had read the core ones only;
// null for a property zfs-fuse does not have. `formatted`: its formatted text is wanted too, which
// is read from the tool when it cannot be derived.
const property_t* find_property(zfs_handle* handle, const std::string& name, bool formatted) {
    auto it = handle->properties.find(name);
    if (it == handle->properties.end() && !handle->complete &&
        zfsstandin::zfs_fuse_has_dataset_property(name)) {
        guarded(handle->library, [&] {
            auto datasets = read_properties({}, {handle->name}, zfsstandin::zfs_fuse_dataset_properties());
            const auto own = datasets.find(handle->name);
            if (own != datasets.end()) {
                handle->properties = std::move(own->second);
            }
            handle->complete = true;
            return 0;
        });
        it = handle->properties.find(name);
    }
    if (it == handle->properties.end()) {
        return nullptr;
    }
    if (formatted && !it->second.formatted_known) {
        guarded(handle->library, [&] {
            const std::string& list = handle->complete ? zfsstandin::zfs_fuse_dataset_properties()
                                                       : zfsstandin::core_dataset_properties();
            std::vector<std::string> args = {"get", "-H", "-o",        "name,property,value,source",
                                             list,  "--", handle->name};
            const tool_result_t result = run_tool(kRealZfs, args);
            throw_if_failed(result);
            for (auto& row : zfsstandin::parse_property_rows(result.out)) {
                const auto p = handle->properties.find(row.property);
                if (row.name == handle->name && p != handle->properties.end()) {
                    p->second.formatted = std::move(row.value);
                    p->second.formatted_known = true;
                }
            }
            return 0;
        });
    }
    return &it->second;
}

uint64_t create_txg(const property_map_t& properties) {
    uint64_t txg = 0;
    const auto it = properties.find("createtxg");
    if (it != properties.end()) {
        zfsstandin::parse_unsigned(it->second.literal, &txg);
    }
    return txg;
}

// The datasets one level below `handle`: child file systems and volumes in name order, then its
// snapshots in creation order. Served from the library's reads when they cover the handle (to
// `depth`); otherwise read first, the snapshots alone with their dataset's direct children, the
// children with everything below them, so that iterating the whole tree costs one run.
std::vector<std::unique_ptr<zfs_handle>> read_children(const zfs_handle* handle, bool snapshots_only) {
    libzfs_handle* library = handle->library;
    const int depth = snapshots_only ? 1 : 0;
    if (!covers(*library, handle->name, depth)) {
        read_subtree(library, handle->name, depth);
    }
    std::vector<std::unique_ptr<zfs_handle>> children;
    std::vector<std::unique_ptr<zfs_handle>> snapshots;
    const std::string& parent = handle->name;
    for (auto it = library->datasets.lower_bound(parent); it != library->datasets.end(); ++it) {
        const std::string& name = it->first;
        if (name.compare(0, parent.size(), parent) != 0) {
            break;
        }
        if (name.size() <= parent.size() + 1 || (name[parent.size()] != '/' && name[parent.size()] != '@') ||
            name.find_first_of("/@", parent.size() + 1) != std::string::npos) {
            continue;
        }
        auto child = make_handle(library, name, it->second);
        if (child->type == ZFS_TYPE_SNAPSHOT) {
            snapshots.push_back(std::move(child));
        } else if (!snapshots_only) {
            children.push_back(std::move(child));
        }
    }
    std::stable_sort(snapshots.begin(), snapshots.end(), [](const auto& a, const auto& b) {
        return create_txg(a->properties) < create_txg(b->properties);
    });
    for (auto& s : snapshots) {
        children.push_back(std::move(s));
    }
    return children;
}

std::vector<std::unique_ptr<zpool_handle>> read_pools(libzfs_handle* library, const std::string& only) {
    std::vector<std::string> args = {"list", "-H", "-o", zfsstandin::zfs_fuse_pool_properties()};
    if (!only.empty()) {
        args.push_back(only);
    }
    const tool_result_t result = run_tool(kRealZpool, args);
    throw_if_failed(result);
    std::vector<std::string> columns;
    {
        const std::string& list = zfsstandin::zfs_fuse_pool_properties();
        std::size_t start = 0;
        for (std::size_t comma; (comma = list.find(',', start)) != std::string::npos; start = comma + 1) {
            columns.push_back(list.substr(start, comma - start));
        }
        columns.push_back(list.substr(start));
    }
    std::vector<std::unique_ptr<zpool_handle>> pools;
    for (const auto& line : zfsstandin::split_lines(result.out)) {
        const auto fields = zfsstandin::split_tabs(line);
        if (fields.size() != columns.size()) {
            throw tool_error_t(EZFS_UNKNOWN, "unexpected zpool list line: [" + line + "]");
        }
        auto pool = std::make_unique<zpool_handle>();
        pool->library = library;
        pool->name = fields[0];
        pool->listed = true;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            pool->properties[columns[i]] = fields[i];
        }
        pools.push_back(std::move(pool));
    }
    return pools;
}

// Reads the properties of a pool handle that was made without them (a dataset's pool); a failure is
// the library's error.
bool ensure_listed(zpool_handle* pool) {
    if (pool->listed) {
        return true;
    }
    return guarded(pool->library, [&] {
               auto pools = read_pools(pool->library, pool->name);
               if (pools.empty()) {
                   throw tool_error_t(EZFS_NOENT,
                                      "cannot open " + quoted_name(pool->name) + ": no such pool");
               }
               pool->properties = std::move(pools.front()->properties);
               pool->listed = true;
               return 0;
           }) == 0;
}

// Builds the name-value list of one device of `zpool status` as the host library's vdev_tree has it.
std::unique_ptr<nvlist> device_list(const zfsstandin::vdev_node_t& node, bool is_log) {
    auto list = std::make_unique<nvlist>();
    if (node.children.empty()) {
        const std::string path = node.name.empty() || node.name[0] == '/' ? node.name : "/dev/" + node.name;
        struct stat st;
        const bool is_file = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        zfsstandin::add_string(list.get(), "type", is_file ? "file" : "disk");
        zfsstandin::add_string(list.get(), "path", path);
    } else {
        // "mirror-0", "raidz1-0", "spare-0", "replacing-0": the kind before the dash.
        std::string kind = node.name.substr(0, node.name.rfind('-'));
        const std::size_t digits = kind.find_first_of("0123456789");
        if (digits != std::string::npos) {
            uint64_t parity = 0;
            if (zfsstandin::parse_unsigned(kind.substr(digits), &parity)) {
                zfsstandin::add_uint64(list.get(), "nparity", parity);
            }
            kind = kind.substr(0, digits);
        }
        zfsstandin::add_string(list.get(), "type", kind);
        std::vector<std::unique_ptr<nvlist>> children;
        for (const auto& child : node.children) {
            children.push_back(device_list(child, false));
        }
        zfsstandin::add_list_array(list.get(), "children", std::move(children));
    }
    if (is_log) {
        zfsstandin::add_uint64(list.get(), "is_log", 1);
    }
    return list;
}

std::unique_ptr<nvlist> pool_config(const zpool_handle& pool) {
    const tool_result_t status = run_tool(kRealZpool, {"status", pool.name});
    throw_if_failed(status);
    const zfsstandin::pool_layout_t layout = zfsstandin::parse_pool_status(status.out);

    auto tree = std::make_unique<nvlist>();
    zfsstandin::add_string(tree.get(), "type", "root");
    std::vector<std::unique_ptr<nvlist>> top;
    for (const auto& device : layout.data) {
        top.push_back(device_list(device, false));
    }
    for (const auto& device : layout.logs) {
        top.push_back(device_list(device, true));
    }
    zfsstandin::add_list_array(tree.get(), "children", std::move(top));

    auto config = std::make_unique<nvlist>();
    zfsstandin::add_string(config.get(), "name", pool.name);
    uint64_t guid = 0;
    const auto it = pool.properties.find("guid");
    if (it != pool.properties.end() && zfsstandin::parse_unsigned(it->second, &guid)) {
        zfsstandin::add_uint64(config.get(), "pool_guid", guid);
    }
    zfsstandin::add_list(config.get(), "vdev_tree", std::move(tree));
    for (const auto& [key, devices] :
         {std::make_pair("spares", &layout.spares), std::make_pair("l2cache", &layout.cache)}) {
        if (!devices->empty()) {
            std::vector<std::unique_ptr<nvlist>> lists;
            for (const auto& device : *devices) {
                lists.push_back(device_list(device, false));
            }
            zfsstandin::add_list_array(config.get(), key, std::move(lists));
        }
    }
    return config;
}

std::vector<zfsstandin::mount_entry_t> mounts_of(const std::string& name) {
    std::vector<zfsstandin::mount_entry_t> mine;
    for (auto& entry : zfsstandin::read_zfs_mounts()) {
        if (entry.source == name) {
            entry.folder = zfsstandin::normal_folder(entry.folder);
            mine.push_back(std::move(entry));
        }
    }
    return mine;
}

// The folder of the dataset's own mount as its mountpoint property names it, or empty for none and
// legacy (zfs-fuse mounts a dataset nowhere else).
std::string own_folder(const zfs_handle& handle) {
    const auto it = handle.properties.find("mountpoint");
    if (it == handle.properties.end() || it->second.literal.empty() || it->second.literal[0] != '/') {
        return std::string();
    }
    return zfsstandin::normal_folder(it->second.literal);
}

void unmount_folder(const std::string& folder, bool force) {
    std::vector<std::string> args;
    if (force) {
        args.push_back("-f");
    }
    args.push_back(folder);
    const tool_result_t result = run_tool(zfsstandin::kUmountProgram, args);
    if (!result.succeeded()) {
        throw tool_error_t(EZFS_UMOUNTFAILED,
                           "cannot unmount " + quoted_name(folder) + ": " + result.error_text());
    }
}

// The front command beside this library: platform/bin/zfs for platform/lib/libzfs.so (the two
// folders of platform/zfs/CMakeLists.txt); empty when the library's own path is unknown.
std::string front_command() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&zfs_mount_at), &info) == 0 || info.dli_fname == nullptr) {
        return std::string();
    }
    std::string folder = info.dli_fname;
    for (int up = 0; up < 2; ++up) {
        const std::string::size_type slash = folder.rfind('/');
        if (slash == std::string::npos) {
            return std::string();
        }
        folder.erase(slash);
    }
    return folder + "/bin/zfs";
}

// Mounts the dataset at its mountpoint over a folder that is not empty, as a current ZFS on Linux
// does with its overlay property on: zfs-fuse refuses such a folder, and its daemon aborts on
// `zfs mount -O`, which the front command makes for it (overlay_mount.h).
void overlay_mount(const std::string& name, const char* options) {
    const std::string front = front_command();
    if (front.empty() || ::access(front.c_str(), X_OK) != 0) {
        throw tool_error_t(EZFS_MOUNTFAILED, "cannot mount " + quoted_name(name) +
                                                 ": directory is not empty, and the front command " +
                                                 quoted_name(front) + " that mounts over it is not there");
    }
    std::vector<std::string> args = {"mount", "-O"};
    if (options != nullptr && *options != '\0') {
        args.insert(args.end(), {"-o", options});
    }
    args.push_back(name);
    throw_if_failed(zfsstandin::run_tool_while_busy(front, args));
}

// Refuses to unmount `folder` for `name` when another mount lies over it there: zfs-fuse's zfs and
// umount take the last mount at a folder, which would be that one (a clone mounted over its
// share's dataset, say), and the host library would do the same.
void refuse_if_covered(const std::string& name, const std::string& folder) {
    const zfsstandin::mount_entry_t top = zfsstandin::top_mount_at(folder);
    if (!top.source.empty() && top.source != name) {
        throw tool_error_t(EZFS_BUSY, "cannot unmount " + quoted_name(folder) + ": " +
                                          quoted_name(top.source) + " is mounted over it");
    }
}

void unmount_own(const std::string& name, bool force) {
    std::vector<std::string> args = {"unmount"};
    if (force) {
        args.push_back("-f");
    }
    args.push_back(name);
    throw_if_failed(run_tool(kRealZfs, args));
}

// Datasets whose own mount was unmounted while bind mounts of it remained: zfs-fuse cannot lose it
// under them, so it goes with the last of them. Process-wide (an unmount may come through any
// handle), guarded by its mutex.
std::mutex deferred_mutex;
std::set<std::string> deferred_own_unmounts;  // guarded by deferred_mutex

void defer_own_unmount(const std::string& name) {
    std::lock_guard<std::mutex> lock(deferred_mutex);
    deferred_own_unmounts.insert(name);
}

// Whether the dataset's own unmount was waiting, forgetting it.
bool take_deferred_unmount(const std::string& name) {
    std::lock_guard<std::mutex> lock(deferred_mutex);
    return deferred_own_unmounts.erase(name) != 0;
}

// `zfs create` and `zfs snapshot` options from a caller's property list (string values only).
std::vector<std::string> property_options(const nvlist* properties) {
    std::vector<std::string> options;
    if (properties == nullptr) {
        return options;
    }
    for (const auto& pair : properties->pairs) {
        if (pair->kind == nvpair::kind_t::kString) {
            options.insert(options.end(), {"-o", pair->name + "=" + pair->text});
        } else if (pair->kind == nvpair::kind_t::kUint64) {
            options.insert(options.end(), {"-o", pair->name + "=" + std::to_string(pair->number)});
        }
    }
    return options;
}

// The iterators' common part: `read` gives the handles (its failure becomes the library's error
// and -1), then each that `keep` accepts goes to `callback`, which owns it from then on. The first
// non-zero result of the callback ends the iteration and is returned; handles not handed out are
// freed.
template <typename Handle, typename Read, typename Callback, typename Keep>
int hand_out(libzfs_handle* library, Read read, Callback callback, void* data, Keep keep) {
    std::vector<std::unique_ptr<Handle>> handles;
    if (guarded(library, [&] {
            handles = read();
            return 0;
        }) != 0) {
        return -1;
    }
    for (auto& handle : handles) {
        if (!keep(*handle)) {
            continue;
        }
        const int result = callback(handle.release(), data);
        if (result != 0) {
            return result;
        }
    }
    return 0;
}

bool daemon_answers() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, kDaemonSocket, sizeof address.sun_path - 1);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

extern "C" {

libzfs_handle_t* libzfs_init(void) {
    // The host library fails when it cannot reach the kernel module; here the daemon takes its place.
    if (!daemon_answers()) {
        return nullptr;
    }
    try {
        return new libzfs_handle;
    } catch (...) {
        return nullptr;
    }
}

void libzfs_fini(libzfs_handle_t* library) {
    delete library;
}

int libzfs_errno(libzfs_handle_t* library) {
    return library == nullptr ? EZFS_UNKNOWN : library->error;
}

const char* libzfs_error_description(libzfs_handle_t* library) {
    if (library == nullptr) {
        return "no library handle";
    }
    return library->error == 0 ? "no error" : library->description.c_str();
}

void uu_free(void* memory) {
    std::free(memory);
}

int zfs_create(libzfs_handle_t* library, const char* name, zfs_type_t type, nvlist_t* properties) {
    if (library != nullptr) {
        library->forget();
    }
    return guarded(library, [&] {
        if (name == nullptr || *name == '\0') {
            throw tool_error_t(EZFS_INVALIDNAME, "cannot create '': invalid dataset name");
        }
        if (type != ZFS_TYPE_FILESYSTEM) {
            throw tool_error_t(EZFS_BADTYPE, "cannot create " + quoted_name(name) +
                                                 ": only file systems can be created here");
        }
        std::vector<std::string> args = {"create"};
        const auto options = property_options(properties);
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(name);
        throw_if_failed(run_tool(kRealZfs, args));
        // zfs-fuse's zfs create mounts the new file system; the library does not.
        if (!mounts_of(name).empty()) {
            try {
                unmount_own(name, false);
            } catch (const tool_error_t& e) {
                throw tool_error_t(
                    e.code(), "created " + quoted_name(name) + " but cannot leave it unmounted: " + e.what());
            }
        }
        return 0;
    });
}

int zfs_destroy(zfs_handle_t* handle, boolean_t defer) {
    if (handle == nullptr) {
        return -1;
    }
    handle->library->forget();
    return guarded(handle->library, [&] {
        // The kernel refuses to destroy a mounted file system; zfs-fuse's zfs would unmount it.
        const auto mounts = mounts_of(handle->name);
        if (!mounts.empty()) {
            throw tool_error_t(EZFS_BUSY, "cannot destroy " + quoted_name(handle->name) +
                                              ": dataset is busy (mounted at " +
                                              quoted_name(mounts.front().folder) + ")");
        }
        std::vector<std::string> args = {"destroy"};
        if (defer && handle->type == ZFS_TYPE_SNAPSHOT) {
            args.push_back("-d");
        }
        args.push_back(handle->name);
        throw_if_failed(zfsstandin::run_tool_while_busy(kRealZfs, args));
        return 0;
    });
}

zfs_handle_t* zfs_open(libzfs_handle_t* library, const char* name, int types) {
    zfs_handle_t* opened = nullptr;
    guarded(library, [&] {
        // A dataset name begins with its pool's, and a pool name with a letter: anything else is no
        // name (and never reaches the tool as one of its options).
        if (name == nullptr || !std::isalpha(static_cast<unsigned char>(*name))) {
            throw tool_error_t(EZFS_INVALIDNAME, "cannot open " + quoted_name(name == nullptr ? "" : name) +
                                                     ": invalid dataset name");
        }
        // With its snapshots and direct children: what its first iteration of snapshots needs.
        auto handle = make_handle(library, name, read_subtree(library, name, 1));
        if ((handle->type & types) == 0) {
            throw tool_error_t(EZFS_BADTYPE, "cannot open " + quoted_name(name) +
                                                 ": operation not applicable to datasets of this type");
        }
        opened = handle.release();
        return 0;
    });
    return opened;
}

void zfs_close(zfs_handle_t* handle) {
    delete handle;
}

zfs_type_t zfs_get_type(const zfs_handle_t* handle) {
    return handle->type;
}

const char* zfs_get_name(const zfs_handle_t* handle) {
    return handle == nullptr ? nullptr : handle->name.c_str();
}

int zfs_iter_children(zfs_handle_t* handle, zfs_iter_f callback, void* data) {
    if (handle->type == ZFS_TYPE_SNAPSHOT) {
        return 0;
    }
    return hand_out<zfs_handle>(
        handle->library, [&] { return read_children(handle, false); }, callback, data,
        [](const zfs_handle&) { return true; });
}

zpool_handle_t* zfs_get_pool_handle(const zfs_handle_t* handle) {
    auto* self = const_cast<zfs_handle_t*>(handle);
    if (self->pool == nullptr) {
        // The dataset exists, so its pool does; what zpool tells of it is read when first asked.
        try {
            self->pool = std::make_unique<zpool_handle>();
            self->pool->library = self->library;
            self->pool->name = self->pool_name;
        } catch (const std::bad_alloc&) {
            fail(self->library, EZFS_NOMEM, "out of memory");
            return nullptr;
        }
    }
    return self->pool.get();
}

const char* zfs_get_pool_name(const zfs_handle_t* handle) {
    return handle->pool_name.c_str();
}

int zfs_snapshot(libzfs_handle_t* library, const char* path, boolean_t recursive, nvlist_t* properties) {
    if (library != nullptr) {
        library->forget();
    }
    return guarded(library, [&] {
        if (path == nullptr || std::strchr(path, '@') == nullptr) {
            throw tool_error_t(EZFS_INVALIDNAME, "cannot create snapshot " +
                                                     quoted_name(path == nullptr ? "" : path) +
                                                     ": invalid snapshot name");
        }
        std::vector<std::string> args = {"snapshot"};
        if (recursive) {
            args.push_back("-r");
        }
        const auto options = property_options(properties);
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(path);
        throw_if_failed(run_tool(kRealZfs, args));
        return 0;
    });
}

int zfs_get_holds(zfs_handle_t* handle, nvlist_t** holds) {
    return guarded(handle->library, [&] {
        if (holds == nullptr) {
            throw tool_error_t(EZFS_UNKNOWN,
                               "cannot get holds of " + quoted_name(handle->name) + ": no list to fill");
        }
        *holds = nullptr;
        if (handle->type != ZFS_TYPE_SNAPSHOT) {
            throw tool_error_t(EZFS_BADTYPE, "cannot get holds of " + quoted_name(handle->name) +
                                                 ": operation not applicable to datasets of this type");
        }
        const auto tags = zfsstandin::list_holds(handle->name, zfsstandin::hold_registry_t());
        auto list = std::make_unique<nvlist>();
        for (const auto& tag : tags) {
            zfsstandin::add_uint64(list.get(), tag.tag, tag.time);
        }
        *holds = list.release();
        return 0;
    });
}

libzfs_handle_t* zfs_get_handle(zfs_handle_t* handle) {
    return handle == nullptr ? nullptr : handle->library;
}

uint64_t zfs_prop_get_int(zfs_handle_t* handle, zfs_prop_t property) {
    const char* name = zfsstandin::dataset_property_name(property);
    if (name == nullptr) {
        return 0;
    }
    const property_t* found = find_property(handle, name, false);
    if (found == nullptr) {
        return 0;
    }
    const std::string& value = found->literal;
    uint64_t number = 0;
    if (zfsstandin::parse_unsigned(value, &number)) {
        return number;
    }
    return value == "on" || value == "yes" ? 1 : 0;
}

int zfs_mount_at(zfs_handle_t* handle, const char* options, int /*flags*/, const char* mountpoint) {
    handle->library->forget();
    return guarded(handle->library, [&] {
        if (handle->type != ZFS_TYPE_FILESYSTEM) {
            throw tool_error_t(EZFS_BADTYPE, "cannot mount " + quoted_name(handle->name) +
                                                 ": operation not applicable to datasets of this type");
        }
        if (mountpoint == nullptr || *mountpoint != '/') {
            throw tool_error_t(EZFS_MOUNTFAILED, "cannot mount " + quoted_name(handle->name) + " at " +
                                                     quoted_name(mountpoint == nullptr ? "" : mountpoint) +
                                                     ": not an absolute folder");
        }
        refresh(handle);
        // A mount asked for again keeps the own mount that waited to go.
        take_deferred_unmount(handle->name);
        const std::string target = zfsstandin::normal_folder(mountpoint);
        const std::string own = own_folder(*handle);
        const auto mounts = mounts_of(handle->name);
        bool own_mounted = false;
        for (const auto& m : mounts) {
            if (m.folder == target) {
                throw tool_error_t(
                    EZFS_BUSY, "cannot mount " + quoted_name(handle->name) + ": filesystem already mounted");
            }
            own_mounted = own_mounted || m.folder == own;
        }
        if (own.empty()) {
            throw tool_error_t(EZFS_MOUNTFAILED, "cannot mount " + quoted_name(handle->name) + " at " +
                                                     quoted_name(target) +
                                                     ": zfs-fuse mounts a dataset only at its mountpoint "
                                                     "property, which is " +
                                                     quoted_name(handle->properties["mountpoint"].literal));
        }
        bool mounted_now = false;
        if (!own_mounted) {
            std::vector<std::string> args = {"mount"};
            if (options != nullptr && *options != '\0') {
                args.insert(args.end(), {"-o", options});
            }
            args.push_back(handle->name);
            const tool_result_t mounted = zfsstandin::run_tool_while_busy(kRealZfs, args);
            if (!mounted.succeeded() && mounted.err.find("directory is not empty") != std::string::npos) {
                overlay_mount(handle->name, options);
            } else {
                throw_if_failed(mounted);
            }
            mounted_now = true;
        }
        if (target != own) {
            // zfs-fuse serves a dataset through one mount; another folder is a bind mount of it.
            try {
                zfsstandin::make_folders(target, EZFS_MOUNTFAILED);
                const tool_result_t bound = run_tool(zfsstandin::kMountProgram, {"--bind", own, target});
                if (!bound.succeeded()) {
                    throw tool_error_t(EZFS_MOUNTFAILED, "cannot mount " + quoted_name(handle->name) +
                                                             " at " + quoted_name(target) + ": " +
                                                             bound.error_text());
                }
            } catch (...) {
                if (mounted_now) {
                    run_tool(kRealZfs, {"unmount", handle->name});
                }
                throw;
            }
        }
        return 0;
    });
}

int zfs_unmount(zfs_handle_t* handle, const char* mountpoint, int flags) {
    handle->library->forget();
    return guarded(handle->library, [&] {
        const bool force = (flags & ZFS_UNMOUNT_FORCE) != 0;
        refresh(handle);
        const std::string own = own_folder(*handle);
        const auto mounts = mounts_of(handle->name);
        std::string target;
        if (mountpoint == nullptr) {
            if (mounts.empty()) {
                return 0;
            }
            target = own;
            if (std::none_of(mounts.begin(), mounts.end(), [&](const auto& m) { return m.folder == own; })) {
                target = mounts.front().folder;
            }
        } else {
            target = zfsstandin::normal_folder(mountpoint);
            if (std::none_of(mounts.begin(), mounts.end(),
                             [&](const auto& m) { return m.folder == target; })) {
                throw tool_error_t(EZFS_UMOUNTFAILED,
                                   "cannot unmount " + quoted_name(target) + ": not currently mounted");
            }
        }
        refuse_if_covered(handle->name, target);
        if (target != own) {
            unmount_folder(target, force);
            // The own mount that waited for the last bind mount goes with it.
            const auto left = mounts_of(handle->name);
            const bool binds_left =
                std::any_of(left.begin(), left.end(), [&](const auto& m) { return m.folder != own; });
            if (!binds_left && take_deferred_unmount(handle->name) &&
                std::any_of(left.begin(), left.end(), [&](const auto& m) { return m.folder == own; })) {
                unmount_own(handle->name, force);
            }
            return 0;
        }
        // Unmounting the own mount under a bind mount would leave zfs-fuse serving a dataset that it
        // believes unmounted: it waits until the last bind mount is gone.
        if (std::any_of(mounts.begin(), mounts.end(), [&](const auto& m) { return m.folder != own; })) {
            defer_own_unmount(handle->name);
            return 0;
        }
        take_deferred_unmount(handle->name);
        unmount_own(handle->name, force);
        return 0;
    });
}

int zfs_unmountall(zfs_handle_t* handle, int flags) {
    handle->library->forget();
    return guarded(handle->library, [&] {
        const bool force = (flags & ZFS_UNMOUNT_FORCE) != 0;
        auto mounts = zfsstandin::read_zfs_mounts();
        std::map<std::string, std::string> own_folders;
        const tool_result_t listed =
            run_tool(kRealZfs, {"get", "-H", "-r", "-o", "name,value", "mountpoint", handle->name});
        throw_if_failed(listed);
        for (const auto& line : zfsstandin::split_lines(listed.out)) {
            const auto tab = line.find('\t');
            if (tab != std::string::npos) {
                own_folders[line.substr(0, tab)] = zfsstandin::normal_folder(line.substr(tab + 1));
            }
        }
        // Newest first, so that bind mounts and nested mounts go before what they rest on.
        for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) {
            const std::string& source = it->source;
            if (source != handle->name &&
                source.compare(0, handle->name.size() + 1, handle->name + "/") != 0) {
                continue;
            }
            const std::string folder = zfsstandin::normal_folder(it->folder);
            take_deferred_unmount(source);
            if (own_folders[source] == folder) {
                unmount_own(source, force);
            } else {
                unmount_folder(folder, force);
            }
        }
        return 0;
    });
}

boolean_t zfs_is_mounted(zfs_handle_t* handle, char** where) {
    if (where != nullptr) {
        *where = nullptr;
    }
    boolean_t mounted = B_FALSE;
    guarded(handle->library, [&] {
        const auto mounts = mounts_of(handle->name);
        if (mounts.empty()) {
            return 0;
        }
        mounted = B_TRUE;
        if (where != nullptr) {
            const std::string own = own_folder(*handle);
            std::string folder = mounts.front().folder;
            for (const auto& m : mounts) {
                if (m.folder == own) {
                    folder = own;
                }
            }
            *where = ::strdup(folder.c_str());
        }
        return 0;
    });
    return mounted;
}

int zfs_prop_get(zfs_handle_t* handle, zfs_prop_t property, char* buffer, size_t length,
                 zprop_source_t* source, char* statistics, size_t statisticsLength, boolean_t literal) {
    const char* name = zfsstandin::dataset_property_name(property);
    if (name == nullptr) {
        return -1;
    }
    std::string value;
    std::string from;
    int origin = ZPROP_SRC_NONE;
    if (const property_t* found = find_property(handle, name, !literal)) {
        value = literal || !found->formatted_known ? found->literal : found->formatted;
        origin = zfsstandin::parse_property_source(found->source, &from);
        if (value == "-") {
            return -1;  // does not apply to this kind of dataset
        }
    } else if (const char* missing = zfsstandin::missing_property_value(name)) {
        value = missing;
        origin = ZPROP_SRC_DEFAULT;
    } else {
        return -1;
    }
    if (buffer != nullptr && length > 0) {
        const std::size_t n = std::min(value.size(), length - 1);
        std::memcpy(buffer, value.data(), n);
        buffer[n] = '\0';
    }
    if (source != nullptr) {
        *source = static_cast<zprop_source_t>(origin);
    }
    if (statistics != nullptr && statisticsLength > 0) {
        const std::size_t n = std::min(from.size(), statisticsLength - 1);
        std::memcpy(statistics, from.data(), n);
        statistics[n] = '\0';
    }
    return 0;
}

int zfs_prop_set(zfs_handle_t* handle, const char* property, const char* value) {
    handle->library->forget();
    return guarded(handle->library, [&] {
        if (property == nullptr || value == nullptr) {
            throw tool_error_t(
                EZFS_BADPROP, "cannot set property for " + quoted_name(handle->name) + ": no property given");
        }
        const tool_result_t set =
            run_tool(kRealZfs, {"set", std::string(property) + "=" + value, handle->name});
        if (!set.succeeded() && set.err.find("unable to remount") != std::string::npos &&
            set.err.find("is busy") != std::string::npos) {
            // zfs-fuse set the new mountpoint and unmounted the dataset, then found it still busy
            // with the last releases of its files (see run_tool_while_busy): mount it once free.
            throw_if_failed(zfsstandin::run_tool_while_busy(kRealZfs, {"mount", handle->name}));
        } else if (!set.succeeded() && set.err.find("unable to remount") != std::string::npos &&
                   set.err.find("directory is not empty") != std::string::npos) {
            // zfs-fuse set the new mountpoint and unmounted the dataset, then refused the folder
            // there for what it holds, where a current ZFS mounts over it.
            overlay_mount(handle->name, nullptr);
        } else {
            throw_if_failed(set);
        }
        refresh(handle);
        return 0;
    });
}

const char* zfs_prop_to_name(zfs_prop_t property) {
    return zfsstandin::dataset_property_name(property);
}

int zfs_iter_snapshots_sorted(zfs_handle_t* handle, zfs_iter_f callback, void* data, uint64_t minTxg,
                              uint64_t maxTxg) {
    if (handle->type == ZFS_TYPE_SNAPSHOT) {
        return 0;
    }
    return hand_out<zfs_handle>(
        handle->library, [&] { return read_children(handle, true); }, callback, data,
        [&](const zfs_handle& snapshot) {
            const uint64_t txg = create_txg(snapshot.properties);
            return (minTxg == 0 || txg >= minTxg) && (maxTxg == 0 || txg <= maxTxg);
        });
}

int zpool_iter(libzfs_handle_t* library, zpool_iter_f callback, void* data) {
    return hand_out<zpool_handle>(
        library, [&] { return read_pools(library, std::string()); }, callback, data,
        [](const zpool_handle&) { return true; });
}

void zpool_close(zpool_handle_t* pool) {
    delete pool;
}

libzfs_handle_t* zpool_get_handle(zpool_handle_t* pool) {
    return pool == nullptr ? nullptr : pool->library;
}

const char* zpool_get_name(zpool_handle_t* pool) {
    return pool == nullptr ? nullptr : pool->name.c_str();
}

nvlist_t* zpool_get_config(zpool_handle_t* pool, nvlist_t** oldConfig) {
    if (oldConfig != nullptr) {
        *oldConfig = nullptr;
    }
    if (pool->config == nullptr && ensure_listed(pool)) {
        guarded(pool->library, [&] {
            pool->config = pool_config(*pool).release();
            return 0;
        });
    }
    return pool->config;
}

uint64_t zpool_get_prop_int(zpool_handle_t* pool, zpool_prop_t property, zprop_source_t* source) {
    if (source != nullptr) {
        *source = ZPROP_SRC_NONE;
    }
    const char* name = zfsstandin::pool_property_name(property);
    if (name == nullptr || !ensure_listed(pool)) {
        return 0;
    }
    const auto it = pool->properties.find(name);
    if (it == pool->properties.end()) {
        return 0;
    }
    std::string value = it->second;
    uint64_t number = 0;
    switch (property) {
        case ZPOOL_PROP_SIZE:
        case ZPOOL_PROP_FREE:
        case ZPOOL_PROP_ALLOCATED:
            // zfs-fuse's zpool prints sizes rounded to three digits only.
            if (zfsstandin::parse_rounded_size(value, &number)) {
                return number;
            }
            fail(pool->library, EZFS_UNKNOWN,
                 "cannot read " + std::string(name) + " of " + quoted_name(pool->name) +
                     ": unexpected value " + quoted_name(value));
            return 0;
        case ZPOOL_PROP_CAPACITY:
            if (!value.empty() && value.back() == '%') {
                value.pop_back();
            }
            break;
        case ZPOOL_PROP_DEDUPRATIO: {
            // "1.00x": the library keeps the ratio in hundredths.
            if (!value.empty() && value.back() == 'x') {
                value.pop_back();
            }
            const std::size_t dot = value.find('.');
            if (dot != std::string::npos) {
                value.erase(dot, 1);
            }
            break;
        }
        default:
            break;
    }
    if (zfsstandin::parse_unsigned(value, &number)) {
        return number;
    }
    return value == "on" ? 1 : 0;
}

}  // extern "C"
