// zfssupport::CZfsLibInstanceHandler: the host's ZFS library loaded at run time, with the 38
// functions the agent calls bound by name into typed slots. Every libzfs call of the agent goes
// through one of these slots; the agent never links against libzfs.
//
//   const auto lib = CZfsLibInstanceHandlerHolder::GetInstance();
//   zfs_handle_t* handle = lib->zfs_open(library, "tank/share", ZFS_TYPE_FILESYSTEM);
//
// The process owns one instance through CZfsLibInstanceHandlerHolder
// (zfs_lib_instance_handler_holder.h); everyone else holds a shared reference for as long as a
// call or a handle needs the library, so it is never unloaded under a running call. The slots
// are written once, in the constructor, and then only read: any thread may call through them.
// Log lines go to the section "zfslib".
#pragma once

#include <string>

#include <boost/noncopyable.hpp>

#include "agents/zfs/libzfs_api.h"

namespace zfssupport {

class CZfsLibInstanceHandler : private boost::noncopyable {
public:
    // Opens `library_name` with RTLD_NOW inside the trace "Importing ZFS lib [<name>]." and binds
    // all 38 functions; none is optional. A failure (lin::CDLOpenExc "Failed to open library
    // [%1]: %2." or "Failed to load symbol [%1]: %2." with a line naming the function) unloads
    // what was loaded and is rethrown with the trace line "Failed to load ZFS lib [<name>].".
    explicit CZfsLibInstanceHandler(const std::string& library_name);
    // Logs "Unloading zfs library" and closes the library when it was opened; a failure is
    // logged as the error "~CZfsLibInstanceHandler failed.". Never throws.
    ~CZfsLibInstanceHandler();

    // The loader's handle of the library; null only while the constructor runs.
    void* GetLibraryHandle() const { return library_; }

    // The table, in slot order (the names are the library's own).
    decltype(&::libzfs_init) libzfs_init = nullptr;                                // 0
    decltype(&::libzfs_fini) libzfs_fini = nullptr;                                // 1
    decltype(&::libzfs_errno) libzfs_errno = nullptr;                              // 2
    decltype(&::libzfs_error_description) libzfs_error_description = nullptr;      // 3
    decltype(&::uu_free) uu_free = nullptr;                                        // 4
    decltype(&::zfs_create) zfs_create = nullptr;                                  // 5
    decltype(&::zfs_destroy) zfs_destroy = nullptr;                                // 6
    decltype(&::zfs_open) zfs_open = nullptr;                                      // 7
    decltype(&::zfs_close) zfs_close = nullptr;                                    // 8
    decltype(&::zfs_get_type) zfs_get_type = nullptr;                              // 9
    decltype(&::zfs_get_name) zfs_get_name = nullptr;                              // 10
    decltype(&::zfs_iter_children) zfs_iter_children = nullptr;                    // 11
    decltype(&::zfs_get_pool_handle) zfs_get_pool_handle = nullptr;                // 12
    decltype(&::zfs_get_pool_name) zfs_get_pool_name = nullptr;                    // 13
    decltype(&::zfs_snapshot) zfs_snapshot = nullptr;                              // 14
    decltype(&::zfs_get_holds) zfs_get_holds = nullptr;                            // 15
    decltype(&::zfs_get_handle) zfs_get_handle = nullptr;                          // 16
    decltype(&::zfs_prop_get_int) zfs_prop_get_int = nullptr;                      // 17
    decltype(&::zfs_mount_at) zfs_mount_at = nullptr;                              // 18
    decltype(&::zfs_unmount) zfs_unmount = nullptr;                                // 19
    decltype(&::zfs_unmountall) zfs_unmountall = nullptr;                          // 20
    decltype(&::zfs_is_mounted) zfs_is_mounted = nullptr;                          // 21
    decltype(&::zpool_iter) zpool_iter = nullptr;                                  // 22
    decltype(&::zpool_close) zpool_close = nullptr;                                // 23
    decltype(&::zpool_get_handle) zpool_get_handle = nullptr;                      // 24
    decltype(&::zpool_get_name) zpool_get_name = nullptr;                          // 25
    decltype(&::zpool_get_config) zpool_get_config = nullptr;                      // 26
    decltype(&::zpool_get_prop_int) zpool_get_prop_int = nullptr;                  // 27
    decltype(&::nvlist_lookup_nvlist) nvlist_lookup_nvlist = nullptr;              // 28
    decltype(&::nvlist_lookup_nvlist_array) nvlist_lookup_nvlist_array = nullptr;  // 29
    decltype(&::nvlist_lookup_string) nvlist_lookup_string = nullptr;              // 30
    decltype(&::nvlist_next_nvpair) nvlist_next_nvpair = nullptr;                  // 31
    decltype(&::nvpair_name) nvpair_name = nullptr;                                // 32
    decltype(&::nvlist_free) nvlist_free = nullptr;                                // 33
    decltype(&::zfs_prop_get) zfs_prop_get = nullptr;                              // 34
    decltype(&::zfs_prop_set) zfs_prop_set = nullptr;                              // 35
    decltype(&::zfs_prop_to_name) zfs_prop_to_name = nullptr;                      // 36
    decltype(&::zfs_iter_snapshots_sorted) zfs_iter_snapshots_sorted = nullptr;    // 37

    // Looks `name` up in the library and stores it in `slot`. A missing name raises
    // lin::CDLOpenExc "Failed to load symbol [%1]: %2." with the message line "Failed to bind the
    // ZFS library function [<name>].".
    template <typename Function>
    static void LoadZfsSymbol(void* library, Function& slot, const char* name);

private:
    void Load(const std::string& library_name);
    void Unload() noexcept;

    void* library_ = nullptr;
};

}  // namespace zfssupport
