// libzfs.so for tests: the functions of agents/zfs/libzfs_api.h over zfs-fuse's zfs and zpool
// commands. Handles carry what the commands printed when they were opened; every change runs a
// command and reads the result back. What zfs-fuse cannot do exactly is in README.md.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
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
using zfsstandin::RunTool;
using zfsstandin::ThrowIfFailed;
using zfsstandin::ToolError;
using zfsstandin::ToolResult;

constexpr const char* kDaemonSocket = "/var/run/zfs/zfs_socket";

// One property of a dataset as both `zfs get -p` (literal) and `zfs get` (formatted) print it.
struct Property {
    std::string literal;
    std::string formatted;
    std::string source;
};
using PropertyMap = std::map<std::string, Property>;

}  // namespace

struct libzfs_handle {
    int error = 0;
    std::string description;
};

struct zpool_handle {
    libzfs_handle* library = nullptr;
    std::string name;
    std::map<std::string, std::string> properties;  // as `zpool list -H` prints them
    nvlist* config = nullptr;                       // read on first use, owned
    ~zpool_handle() { delete config; }
};

struct zfs_handle {
    libzfs_handle* library = nullptr;
    std::string name;
    std::string poolName;
    zfs_type_t type = ZFS_TYPE_FILESYSTEM;
    PropertyMap properties;
    std::unique_ptr<zpool_handle> pool;  // zfs_get_pool_handle's, owned
};

namespace {

int Fail(libzfs_handle* library, int code, const std::string& text) {
    if (library != nullptr) {
        library->error = code == 0 ? EZFS_UNKNOWN : code;
        library->description = text;
    }
    return -1;
}

// Runs `body`; a failure becomes the handle's error and -1. Callbacks of the caller are never run
// inside, so their exceptions pass untouched.
template <typename Body>
int Guarded(libzfs_handle* library, Body&& body) {
    try {
        return body();
    } catch (const ToolError& e) {
        return Fail(library, e.Code(), e.what());
    } catch (const std::bad_alloc&) {
        return Fail(library, EZFS_NOMEM, "out of memory");
    } catch (const std::exception& e) {
        return Fail(library, EZFS_UNKNOWN, e.what());
    }
}

std::string Quoted(const std::string& name) {
    return "'" + name + "'";
}

zfs_type_t TypeOf(const std::string& text) {
    if (text == "snapshot") {
        return ZFS_TYPE_SNAPSHOT;
    }
    if (text == "volume") {
        return ZFS_TYPE_VOLUME;
    }
    return ZFS_TYPE_FILESYSTEM;
}

std::string PoolOf(const std::string& name) {
    return name.substr(0, name.find_first_of("/@"));
}

// The properties of the datasets that `selection` names (zfs get's trailing arguments), by name.
std::map<std::string, PropertyMap> ReadProperties(const std::vector<std::string>& selection) {
    std::map<std::string, PropertyMap> datasets;
    for (const bool literal : {true, false}) {
        std::vector<std::string> args = {"get", "-H"};
        if (literal) {
            args.push_back("-p");
        }
        args.insert(args.end(), {"-o", "name,property,value,source", zfsstandin::ZfsFuseDatasetProperties()});
        args.insert(args.end(), selection.begin(), selection.end());
        const ToolResult result = RunTool(kRealZfs, args);
        ThrowIfFailed(result);
        for (auto& row : zfsstandin::ParsePropertyRows(result.out)) {
            Property& p = datasets[row.name][row.property];
            (literal ? p.literal : p.formatted) = std::move(row.value);
            p.source = std::move(row.source);
        }
    }
    return datasets;
}

std::unique_ptr<zfs_handle> MakeHandle(libzfs_handle* library, const std::string& name,
                                       PropertyMap properties) {
    auto handle = std::make_unique<zfs_handle>();
    handle->library = library;
    handle->name = name;
    handle->poolName = PoolOf(name);
    handle->properties = std::move(properties);
    handle->type = TypeOf(handle->properties["type"].literal);
    return handle;
}

void Refresh(zfs_handle* handle) {
    auto datasets = ReadProperties({handle->name});
    const auto it = datasets.find(handle->name);
    if (it == datasets.end()) {
        throw ToolError(EZFS_NOENT, "cannot open " + Quoted(handle->name) + ": dataset does not exist");
    }
    handle->properties = std::move(it->second);
}

uint64_t CreateTxg(const zfs_handle& handle) {
    uint64_t txg = 0;
    const auto it = handle.properties.find("createtxg");
    if (it != handle.properties.end()) {
        zfsstandin::ParseUnsigned(it->second.literal, &txg);
    }
    return txg;
}

// The datasets one level below `handle`: child file systems and volumes in name order, then its
// snapshots in creation order.
std::vector<std::unique_ptr<zfs_handle>> ReadChildren(const zfs_handle* handle, bool snapshotsOnly) {
    std::vector<std::unique_ptr<zfs_handle>> children;
    std::vector<std::unique_ptr<zfs_handle>> snapshots;
    for (auto& [name, properties] : ReadProperties({"-d", "1", handle->name})) {
        if (name == handle->name) {
            continue;
        }
        auto child = MakeHandle(handle->library, name, std::move(properties));
        if (child->type == ZFS_TYPE_SNAPSHOT) {
            snapshots.push_back(std::move(child));
        } else if (!snapshotsOnly) {
            children.push_back(std::move(child));
        }
    }
    std::stable_sort(snapshots.begin(), snapshots.end(),
                     [](const auto& a, const auto& b) { return CreateTxg(*a) < CreateTxg(*b); });
    for (auto& s : snapshots) {
        children.push_back(std::move(s));
    }
    return children;
}

std::vector<std::unique_ptr<zpool_handle>> ReadPools(libzfs_handle* library, const std::string& only) {
    std::vector<std::string> args = {"list", "-H", "-o", zfsstandin::ZfsFusePoolProperties()};
    if (!only.empty()) {
        args.push_back(only);
    }
    const ToolResult result = RunTool(kRealZpool, args);
    ThrowIfFailed(result);
    std::vector<std::string> columns;
    {
        const std::string& list = zfsstandin::ZfsFusePoolProperties();
        std::size_t start = 0;
        for (std::size_t comma; (comma = list.find(',', start)) != std::string::npos; start = comma + 1) {
            columns.push_back(list.substr(start, comma - start));
        }
        columns.push_back(list.substr(start));
    }
    std::vector<std::unique_ptr<zpool_handle>> pools;
    for (const auto& line : zfsstandin::SplitLines(result.out)) {
        const auto fields = zfsstandin::SplitTabs(line);
        if (fields.size() != columns.size()) {
            throw ToolError(EZFS_UNKNOWN, "unexpected zpool list line: [" + line + "]");
        }
        auto pool = std::make_unique<zpool_handle>();
        pool->library = library;
        pool->name = fields[0];
        for (std::size_t i = 0; i < columns.size(); ++i) {
            pool->properties[columns[i]] = fields[i];
        }
        pools.push_back(std::move(pool));
    }
    return pools;
}

// Builds the name-value list of one device of `zpool status` as the host library's vdev_tree has it.
std::unique_ptr<nvlist> DeviceList(const zfsstandin::VdevNode& node, bool isLog) {
    auto list = std::make_unique<nvlist>();
    if (node.children.empty()) {
        const std::string path = node.name.empty() || node.name[0] == '/' ? node.name : "/dev/" + node.name;
        struct stat st;
        const bool isFile = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        zfsstandin::AddString(list.get(), "type", isFile ? "file" : "disk");
        zfsstandin::AddString(list.get(), "path", path);
    } else {
        // "mirror-0", "raidz1-0", "spare-0", "replacing-0": the kind before the dash.
        std::string kind = node.name.substr(0, node.name.rfind('-'));
        const std::size_t digits = kind.find_first_of("0123456789");
        if (digits != std::string::npos) {
            uint64_t parity = 0;
            if (zfsstandin::ParseUnsigned(kind.substr(digits), &parity)) {
                zfsstandin::AddUint64(list.get(), "nparity", parity);
            }
            kind = kind.substr(0, digits);
        }
        zfsstandin::AddString(list.get(), "type", kind);
        std::vector<std::unique_ptr<nvlist>> children;
        for (const auto& child : node.children) {
            children.push_back(DeviceList(child, false));
        }
        zfsstandin::AddListArray(list.get(), "children", std::move(children));
    }
    if (isLog) {
        zfsstandin::AddUint64(list.get(), "is_log", 1);
    }
    return list;
}

std::unique_ptr<nvlist> PoolConfig(const zpool_handle& pool) {
    const ToolResult status = RunTool(kRealZpool, {"status", pool.name});
    ThrowIfFailed(status);
    const zfsstandin::PoolLayout layout = zfsstandin::ParsePoolStatus(status.out);

    auto tree = std::make_unique<nvlist>();
    zfsstandin::AddString(tree.get(), "type", "root");
    std::vector<std::unique_ptr<nvlist>> top;
    for (const auto& device : layout.data) {
        top.push_back(DeviceList(device, false));
    }
    for (const auto& device : layout.logs) {
        top.push_back(DeviceList(device, true));
    }
    zfsstandin::AddListArray(tree.get(), "children", std::move(top));

    auto config = std::make_unique<nvlist>();
    zfsstandin::AddString(config.get(), "name", pool.name);
    uint64_t guid = 0;
    const auto it = pool.properties.find("guid");
    if (it != pool.properties.end() && zfsstandin::ParseUnsigned(it->second, &guid)) {
        zfsstandin::AddUint64(config.get(), "pool_guid", guid);
    }
    zfsstandin::AddList(config.get(), "vdev_tree", std::move(tree));
    for (const auto& [key, devices] :
         {std::make_pair("spares", &layout.spares), std::make_pair("l2cache", &layout.cache)}) {
        if (!devices->empty()) {
            std::vector<std::unique_ptr<nvlist>> lists;
            for (const auto& device : *devices) {
                lists.push_back(DeviceList(device, false));
            }
            zfsstandin::AddListArray(config.get(), key, std::move(lists));
        }
    }
    return config;
}

std::vector<zfsstandin::MountEntry> MountsOf(const std::string& name) {
    std::vector<zfsstandin::MountEntry> mine;
    for (auto& entry : zfsstandin::ReadZfsMounts()) {
        if (entry.source == name) {
            entry.folder = zfsstandin::NormalFolder(entry.folder);
            mine.push_back(std::move(entry));
        }
    }
    return mine;
}

// The folder of the dataset's own mount as its mountpoint property names it, or empty for none and
// legacy (zfs-fuse mounts a dataset nowhere else).
std::string OwnFolder(const zfs_handle& handle) {
    const auto it = handle.properties.find("mountpoint");
    if (it == handle.properties.end() || it->second.literal.empty() || it->second.literal[0] != '/') {
        return std::string();
    }
    return zfsstandin::NormalFolder(it->second.literal);
}

void UnmountFolder(const std::string& folder, bool force) {
    std::vector<std::string> args;
    if (force) {
        args.push_back("-f");
    }
    args.push_back(folder);
    const ToolResult result = RunTool(zfsstandin::kUmountProgram, args);
    if (!result.Succeeded()) {
        throw ToolError(EZFS_UMOUNTFAILED, "cannot unmount " + Quoted(folder) + ": " + result.ErrorText());
    }
}

void UnmountOwn(const std::string& name, bool force) {
    std::vector<std::string> args = {"unmount"};
    if (force) {
        args.push_back("-f");
    }
    args.push_back(name);
    ThrowIfFailed(RunTool(kRealZfs, args));
}

// `zfs create` and `zfs snapshot` options from a caller's property list (string values only).
std::vector<std::string> PropertyOptions(const nvlist* properties) {
    std::vector<std::string> options;
    if (properties == nullptr) {
        return options;
    }
    for (const auto& pair : properties->pairs) {
        if (pair->kind == nvpair::Kind::kString) {
            options.insert(options.end(), {"-o", pair->name + "=" + pair->text});
        } else if (pair->kind == nvpair::Kind::kUint64) {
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
int HandOut(libzfs_handle* library, Read read, Callback callback, void* data, Keep keep) {
    std::vector<std::unique_ptr<Handle>> handles;
    if (Guarded(library, [&] {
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

bool DaemonAnswers() {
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
    if (!DaemonAnswers()) {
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
    return Guarded(library, [&] {
        if (name == nullptr || *name == '\0') {
            throw ToolError(EZFS_INVALIDNAME, "cannot create '': invalid dataset name");
        }
        if (type != ZFS_TYPE_FILESYSTEM) {
            throw ToolError(EZFS_BADTYPE,
                            "cannot create " + Quoted(name) + ": only file systems can be created here");
        }
        std::vector<std::string> args = {"create"};
        const auto options = PropertyOptions(properties);
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(name);
        ThrowIfFailed(RunTool(kRealZfs, args));
        // zfs-fuse's zfs create mounts the new file system; the library does not.
        if (!MountsOf(name).empty()) {
            try {
                UnmountOwn(name, false);
            } catch (const ToolError& e) {
                throw ToolError(e.Code(),
                                "created " + Quoted(name) + " but cannot leave it unmounted: " + e.what());
            }
        }
        return 0;
    });
}

int zfs_destroy(zfs_handle_t* handle, boolean_t defer) {
    if (handle == nullptr) {
        return -1;
    }
    return Guarded(handle->library, [&] {
        // The kernel refuses to destroy a mounted file system; zfs-fuse's zfs would unmount it.
        const auto mounts = MountsOf(handle->name);
        if (!mounts.empty()) {
            throw ToolError(EZFS_BUSY, "cannot destroy " + Quoted(handle->name) +
                                           ": dataset is busy (mounted at " + Quoted(mounts.front().folder) +
                                           ")");
        }
        std::vector<std::string> args = {"destroy"};
        if (defer && handle->type == ZFS_TYPE_SNAPSHOT) {
            args.push_back("-d");
        }
        args.push_back(handle->name);
        ThrowIfFailed(zfsstandin::RunToolWhileBusy(kRealZfs, args));
        return 0;
    });
}

zfs_handle_t* zfs_open(libzfs_handle_t* library, const char* name, int types) {
    zfs_handle_t* opened = nullptr;
    Guarded(library, [&] {
        if (name == nullptr || *name == '\0') {
            throw ToolError(EZFS_INVALIDNAME, "cannot open '': invalid dataset name");
        }
        auto datasets = ReadProperties({name});
        const auto it = datasets.find(name);
        if (it == datasets.end()) {
            throw ToolError(EZFS_NOENT, "cannot open " + Quoted(name) + ": dataset does not exist");
        }
        auto handle = MakeHandle(library, name, std::move(it->second));
        if ((handle->type & types) == 0) {
            throw ToolError(EZFS_BADTYPE, "cannot open " + Quoted(name) +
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
    return HandOut<zfs_handle>(
        handle->library, [&] { return ReadChildren(handle, false); }, callback, data,
        [](const zfs_handle&) { return true; });
}

zpool_handle_t* zfs_get_pool_handle(const zfs_handle_t* handle) {
    auto* self = const_cast<zfs_handle_t*>(handle);
    if (self->pool == nullptr) {
        Guarded(self->library, [&] {
            auto pools = ReadPools(self->library, self->poolName);
            if (pools.empty()) {
                throw ToolError(EZFS_NOENT, "cannot open " + Quoted(self->poolName) + ": no such pool");
            }
            self->pool = std::move(pools.front());
            return 0;
        });
    }
    return self->pool.get();
}

const char* zfs_get_pool_name(const zfs_handle_t* handle) {
    return handle->poolName.c_str();
}

int zfs_snapshot(libzfs_handle_t* library, const char* path, boolean_t recursive, nvlist_t* properties) {
    return Guarded(library, [&] {
        if (path == nullptr || std::strchr(path, '@') == nullptr) {
            throw ToolError(
                EZFS_INVALIDNAME,
                "cannot create snapshot " + Quoted(path == nullptr ? "" : path) + ": invalid snapshot name");
        }
        std::vector<std::string> args = {"snapshot"};
        if (recursive) {
            args.push_back("-r");
        }
        const auto options = PropertyOptions(properties);
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(path);
        ThrowIfFailed(RunTool(kRealZfs, args));
        return 0;
    });
}

int zfs_get_holds(zfs_handle_t* handle, nvlist_t** holds) {
    return Guarded(handle->library, [&] {
        if (holds == nullptr) {
            throw ToolError(EZFS_UNKNOWN,
                            "cannot get holds of " + Quoted(handle->name) + ": no list to fill");
        }
        *holds = nullptr;
        if (handle->type != ZFS_TYPE_SNAPSHOT) {
            throw ToolError(EZFS_BADTYPE, "cannot get holds of " + Quoted(handle->name) +
                                              ": operation not applicable to datasets of this type");
        }
        const auto tags = zfsstandin::ListHolds(handle->name, zfsstandin::HoldRegistry());
        auto list = std::make_unique<nvlist>();
        for (const auto& tag : tags) {
            zfsstandin::AddUint64(list.get(), tag.tag, tag.time);
        }
        *holds = list.release();
        return 0;
    });
}

libzfs_handle_t* zfs_get_handle(zfs_handle_t* handle) {
    return handle == nullptr ? nullptr : handle->library;
}

uint64_t zfs_prop_get_int(zfs_handle_t* handle, zfs_prop_t property) {
    const char* name = zfsstandin::DatasetPropertyName(property);
    if (name == nullptr) {
        return 0;
    }
    const auto it = handle->properties.find(name);
    if (it == handle->properties.end()) {
        return 0;
    }
    const std::string& value = it->second.literal;
    uint64_t number = 0;
    if (zfsstandin::ParseUnsigned(value, &number)) {
        return number;
    }
    return value == "on" || value == "yes" ? 1 : 0;
}

int zfs_mount_at(zfs_handle_t* handle, const char* options, int /*flags*/, const char* mountpoint) {
    return Guarded(handle->library, [&] {
        if (handle->type != ZFS_TYPE_FILESYSTEM) {
            throw ToolError(EZFS_BADTYPE, "cannot mount " + Quoted(handle->name) +
                                              ": operation not applicable to datasets of this type");
        }
        if (mountpoint == nullptr || *mountpoint != '/') {
            throw ToolError(EZFS_MOUNTFAILED, "cannot mount " + Quoted(handle->name) + " at " +
                                                  Quoted(mountpoint == nullptr ? "" : mountpoint) +
                                                  ": not an absolute folder");
        }
        Refresh(handle);
        const std::string target = zfsstandin::NormalFolder(mountpoint);
        const std::string own = OwnFolder(*handle);
        const auto mounts = MountsOf(handle->name);
        bool ownMounted = false;
        for (const auto& m : mounts) {
            if (m.folder == target) {
                throw ToolError(EZFS_BUSY,
                                "cannot mount " + Quoted(handle->name) + ": filesystem already mounted");
            }
            ownMounted = ownMounted || m.folder == own;
        }
        if (own.empty()) {
            throw ToolError(EZFS_MOUNTFAILED, "cannot mount " + Quoted(handle->name) + " at " +
                                                  Quoted(target) +
                                                  ": zfs-fuse mounts a dataset only at its mountpoint "
                                                  "property, which is " +
                                                  Quoted(handle->properties["mountpoint"].literal));
        }
        bool mountedNow = false;
        if (!ownMounted) {
            std::vector<std::string> args = {"mount"};
            if (options != nullptr && *options != '\0') {
                args.insert(args.end(), {"-o", options});
            }
            args.push_back(handle->name);
            ThrowIfFailed(RunTool(kRealZfs, args));
            mountedNow = true;
        }
        if (target != own) {
            // zfs-fuse serves a dataset through one mount; another folder is a bind mount of it.
            try {
                zfsstandin::MakeFolders(target, EZFS_MOUNTFAILED);
                const ToolResult bound = RunTool(zfsstandin::kMountProgram, {"--bind", own, target});
                if (!bound.Succeeded()) {
                    throw ToolError(EZFS_MOUNTFAILED, "cannot mount " + Quoted(handle->name) + " at " +
                                                          Quoted(target) + ": " + bound.ErrorText());
                }
            } catch (...) {
                if (mountedNow) {
                    RunTool(kRealZfs, {"unmount", handle->name});
                }
                throw;
            }
        }
        return 0;
    });
}

int zfs_unmount(zfs_handle_t* handle, const char* mountpoint, int flags) {
    return Guarded(handle->library, [&] {
        const bool force = (flags & ZFS_UNMOUNT_FORCE) != 0;
        Refresh(handle);
        const std::string own = OwnFolder(*handle);
        const auto mounts = MountsOf(handle->name);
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
            target = zfsstandin::NormalFolder(mountpoint);
            if (std::none_of(mounts.begin(), mounts.end(),
                             [&](const auto& m) { return m.folder == target; })) {
                throw ToolError(EZFS_UMOUNTFAILED,
                                "cannot unmount " + Quoted(target) + ": not currently mounted");
            }
        }
        if (target != own) {
            UnmountFolder(target, force);
            return 0;
        }
        // Unmounting the own mount under a bind mount would leave zfs-fuse serving a dataset that it
        // believes unmounted; the other folders have to go first.
        for (const auto& m : mounts) {
            if (m.folder != own) {
                throw ToolError(EZFS_BUSY, "cannot unmount " + Quoted(own) + ": " + Quoted(handle->name) +
                                               " is still mounted at " + Quoted(m.folder));
            }
        }
        UnmountOwn(handle->name, force);
        return 0;
    });
}

int zfs_unmountall(zfs_handle_t* handle, int flags) {
    return Guarded(handle->library, [&] {
        const bool force = (flags & ZFS_UNMOUNT_FORCE) != 0;
        auto mounts = zfsstandin::ReadZfsMounts();
        std::map<std::string, std::string> ownFolders;
        const ToolResult listed =
            RunTool(kRealZfs, {"get", "-H", "-r", "-o", "name,value", "mountpoint", handle->name});
        ThrowIfFailed(listed);
        for (const auto& line : zfsstandin::SplitLines(listed.out)) {
            const auto tab = line.find('\t');
            if (tab != std::string::npos) {
                ownFolders[line.substr(0, tab)] = zfsstandin::NormalFolder(line.substr(tab + 1));
            }
        }
        // Newest first, so that bind mounts and nested mounts go before what they rest on.
        for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) {
            const std::string& source = it->source;
            if (source != handle->name &&
                source.compare(0, handle->name.size() + 1, handle->name + "/") != 0) {
                continue;
            }
            const std::string folder = zfsstandin::NormalFolder(it->folder);
            if (ownFolders[source] == folder) {
                UnmountOwn(source, force);
            } else {
                UnmountFolder(folder, force);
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
    Guarded(handle->library, [&] {
        const auto mounts = MountsOf(handle->name);
        if (mounts.empty()) {
            return 0;
        }
        mounted = B_TRUE;
        if (where != nullptr) {
            const std::string own = OwnFolder(*handle);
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
    const char* name = zfsstandin::DatasetPropertyName(property);
    if (name == nullptr) {
        return -1;
    }
    std::string value;
    std::string from;
    int origin = ZPROP_SRC_NONE;
    const auto it = handle->properties.find(name);
    if (it != handle->properties.end()) {
        value = literal ? it->second.literal : it->second.formatted;
        origin = zfsstandin::ParsePropertySource(it->second.source, &from);
        if (value == "-") {
            return -1;  // does not apply to this kind of dataset
        }
    } else if (const char* missing = zfsstandin::MissingPropertyValue(name)) {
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
    return Guarded(handle->library, [&] {
        if (property == nullptr || value == nullptr) {
            throw ToolError(EZFS_BADPROP,
                            "cannot set property for " + Quoted(handle->name) + ": no property given");
        }
        ThrowIfFailed(RunTool(kRealZfs, {"set", std::string(property) + "=" + value, handle->name}));
        Refresh(handle);
        return 0;
    });
}

const char* zfs_prop_to_name(zfs_prop_t property) {
    return zfsstandin::DatasetPropertyName(property);
}

int zfs_iter_snapshots_sorted(zfs_handle_t* handle, zfs_iter_f callback, void* data, uint64_t minTxg,
                              uint64_t maxTxg) {
    if (handle->type == ZFS_TYPE_SNAPSHOT) {
        return 0;
    }
    return HandOut<zfs_handle>(
        handle->library, [&] { return ReadChildren(handle, true); }, callback, data,
        [&](const zfs_handle& snapshot) {
            const uint64_t txg = CreateTxg(snapshot);
            return (minTxg == 0 || txg >= minTxg) && (maxTxg == 0 || txg <= maxTxg);
        });
}

int zpool_iter(libzfs_handle_t* library, zpool_iter_f callback, void* data) {
    return HandOut<zpool_handle>(
        library, [&] { return ReadPools(library, std::string()); }, callback, data,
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
    if (pool->config == nullptr) {
        Guarded(pool->library, [&] {
            pool->config = PoolConfig(*pool).release();
            return 0;
        });
    }
    return pool->config;
}

uint64_t zpool_get_prop_int(zpool_handle_t* pool, zpool_prop_t property, zprop_source_t* source) {
    if (source != nullptr) {
        *source = ZPROP_SRC_NONE;
    }
    const char* name = zfsstandin::PoolPropertyName(property);
    if (name == nullptr) {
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
            if (zfsstandin::ParseRoundedSize(value, &number)) {
                return number;
            }
            Fail(pool->library, EZFS_UNKNOWN,
                 "cannot read " + std::string(name) + " of " + Quoted(pool->name) + ": unexpected value " +
                     Quoted(value));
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
    if (zfsstandin::ParseUnsigned(value, &number)) {
        return number;
    }
    return value == "on" ? 1 : 0;
}

}  // extern "C"
