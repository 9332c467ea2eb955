/*
 * Opens the ZFS library and fills the function slots by name, all or nothing. The constructor runs
 * Load, which opens the library first and then resolves one symbol after another through
 * LoadZfsSymbol; the first failure travels back to the constructor, which unloads and rethrows. An
 * object that exists therefore has its library open and its slots bound until the destructor
 * unloads it.
 */
#include "agents/zfs/zfs_lib_instance_handler.h"

#include <dlfcn.h>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/threads/library_functions.h"
#include "agents/framework/agent_log_sections.h"

namespace zfssupport {

// Function is deduced from the slot, so the untyped address is cast to exactly the type the slot
// declares; nothing checks that the library's function really has that signature. The slot is
// assigned only after the lookup succeeds.
template <typename Function>
void CZfsLibInstanceHandler::LoadZfsSymbol(void* library, Function& slot, const char* name) {
    try {
        slot = reinterpret_cast<Function>(lin::GetLibrarySymbol(library, name));
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to bind the ZFS library function [%1].", name, e);
    }
}

CZfsLibInstanceHandler::CZfsLibInstanceHandler(const std::string& library_name) {
    logging::trace_t trace(library_log(), format_message("Importing ZFS lib [%1].", library_name));
    try {
        // For example, without zfs_open in the library, seven slots are already bound when the
        // eighth lookup throws; the library is closed again and the caller gets no object, so
        // those seven pointers are never used.
        Load(library_name);
    } catch (const std::exception& e) {
        // The destructor does not run for a constructor that throws: unload here.
        Unload();
        exc::rethrow_with_trace("Failed to load ZFS lib [%1].", library_name, e);
    }
    trace.ok();
}

CZfsLibInstanceHandler::~CZfsLibInstanceHandler() {
    Unload();
}

void CZfsLibInstanceHandler::Load(const std::string& library_name) {
    library_log().message("Loading ZFS lib.");
    // RTLD_NOW resolves the library's own undefined symbols at open, so a missing dependency fails
    // here and not in the middle of a later call. If the open throws, library_ stays null and
    // Unload has nothing to close.
    library_ = lin::OpenLibrary(library_name, RTLD_NOW);
    library_log().message("Loading symbols");
    // The order in which the names are resolved is fixed; a missing name ends the load there.
    LoadZfsSymbol(library_, libzfs_errno, "libzfs_errno");
    // Binding goes by name, so this sequence need not match the slot numbers in the header. A new
    // function needs both a slot there and a line here; without the line its slot stays null.
    LoadZfsSymbol(library_, libzfs_error_description, "libzfs_error_description");
    LoadZfsSymbol(library_, libzfs_init, "libzfs_init");
    LoadZfsSymbol(library_, libzfs_fini, "libzfs_fini");
    LoadZfsSymbol(library_, uu_free, "uu_free");
    LoadZfsSymbol(library_, zfs_create, "zfs_create");
    LoadZfsSymbol(library_, zfs_destroy, "zfs_destroy");
    LoadZfsSymbol(library_, zfs_open, "zfs_open");
    LoadZfsSymbol(library_, zfs_close, "zfs_close");
    LoadZfsSymbol(library_, zfs_get_type, "zfs_get_type");
    LoadZfsSymbol(library_, zfs_get_name, "zfs_get_name");
    LoadZfsSymbol(library_, zfs_get_pool_name, "zfs_get_pool_name");
    LoadZfsSymbol(library_, zfs_get_pool_handle, "zfs_get_pool_handle");
    LoadZfsSymbol(library_, zfs_iter_children, "zfs_iter_children");
    LoadZfsSymbol(library_, zfs_snapshot, "zfs_snapshot");
    LoadZfsSymbol(library_, zfs_get_holds, "zfs_get_holds");
    LoadZfsSymbol(library_, zfs_get_handle, "zfs_get_handle");
    LoadZfsSymbol(library_, zfs_prop_get_int, "zfs_prop_get_int");
    LoadZfsSymbol(library_, zfs_mount_at, "zfs_mount_at");
    LoadZfsSymbol(library_, zfs_unmount, "zfs_unmount");
    LoadZfsSymbol(library_, zfs_unmountall, "zfs_unmountall");
    LoadZfsSymbol(library_, zfs_is_mounted, "zfs_is_mounted");
    LoadZfsSymbol(library_, zpool_iter, "zpool_iter");
    LoadZfsSymbol(library_, zpool_close, "zpool_close");
    LoadZfsSymbol(library_, zpool_get_handle, "zpool_get_handle");
    LoadZfsSymbol(library_, zpool_get_name, "zpool_get_name");
    LoadZfsSymbol(library_, zpool_get_config, "zpool_get_config");
    LoadZfsSymbol(library_, zpool_get_prop_int, "zpool_get_prop_int");
    LoadZfsSymbol(library_, nvlist_lookup_nvlist, "nvlist_lookup_nvlist");
    LoadZfsSymbol(library_, nvlist_lookup_nvlist_array, "nvlist_lookup_nvlist_array");
    LoadZfsSymbol(library_, nvlist_lookup_string, "nvlist_lookup_string");
    LoadZfsSymbol(library_, nvlist_next_nvpair, "nvlist_next_nvpair");
    LoadZfsSymbol(library_, nvpair_name, "nvpair_name");
    LoadZfsSymbol(library_, nvlist_free, "nvlist_free");
    LoadZfsSymbol(library_, zfs_prop_get, "zfs_prop_get");
    LoadZfsSymbol(library_, zfs_prop_set, "zfs_prop_set");
    LoadZfsSymbol(library_, zfs_prop_to_name, "zfs_prop_to_name");
    LoadZfsSymbol(library_, zfs_iter_snapshots_sorted, "zfs_iter_snapshots_sorted");
}

// Runs once per object, from the constructor's failure path or from the destructor, never both,
// which is why library_ is not reset afterwards.
void CZfsLibInstanceHandler::Unload() noexcept {
    if (library_ == nullptr) {
        return;
    }
    try {
        library_log().message("Unloading zfs library");
        lin::UnloadLibrary(library_);
    } catch (const std::exception& e) {
        // Logged and swallowed: this function is noexcept, and during a failed load a second
        // exception would hide the original one.
        library_log().error_with_exception("~CZfsLibInstanceHandler failed.", e);
    }
}

}  // namespace zfssupport
