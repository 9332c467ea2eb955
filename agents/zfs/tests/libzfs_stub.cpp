// A libzfs for the binding's tests: each function the agent binds, doing nothing but what the
// tests steer through the stub_* functions, and appending its name to the file named by
// KAVOR_STUB_CALL_LOG (one name a line; "unloaded" when the loader lets the library go). Built
// once complete and once without zfs_unmountall (KAVOR_STUB_WITHOUT_UNMOUNTALL).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "agents/zfs/libzfs_api.h"

struct libzfs_handle {
    int error = 0;
    std::string description;
};
struct zfs_handle {
    libzfs_handle_t* library = nullptr;
};
struct zpool_handle {
    libzfs_handle_t* library = nullptr;
};

namespace {

libzfs_handle g_library;
int g_pool_count = 0;
int g_iter_result = 0;  // zpool_iter returns this when not 0, without calling back
bool g_init_fails = false;

void record(const char* name) {
    const char* path = std::getenv("KAVOR_STUB_CALL_LOG");
    if (path == nullptr) {
        return;
    }
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n", name);
        std::fclose(file);
    }
}

__attribute__((destructor)) void on_unload() {
    record("unloaded");
}

}  // namespace

extern "C" {

// Test controls.
__attribute__((visibility("default"))) void stub_set_error(int code, const char* description) {
    g_library.error = code;
    g_library.description = description;
}
__attribute__((visibility("default"))) void stub_set_pools(int count, int iter_result) {
    g_pool_count = count;
    g_iter_result = iter_result;
}
__attribute__((visibility("default"))) void stub_set_init_fails(int fails) {
    g_init_fails = fails != 0;
}

libzfs_handle_t* libzfs_init(void) {
    record("libzfs_init");
    return g_init_fails ? nullptr : &g_library;
}
void libzfs_fini(libzfs_handle_t*) {
    record("libzfs_fini");
}
int libzfs_errno(libzfs_handle_t* library) {
    return library->error;
}
const char* libzfs_error_description(libzfs_handle_t* library) {
    return library->description.c_str();
}
void uu_free(void*) {}

int zfs_create(libzfs_handle_t*, const char*, zfs_type_t, nvlist_t*) {
    return -1;
}
int zfs_destroy(zfs_handle_t*, boolean_t) {
    return -1;
}
zfs_handle_t* zfs_open(libzfs_handle_t* library, const char*, int) {
    record("zfs_open");
    return new zfs_handle{library};
}
void zfs_close(zfs_handle_t* handle) {
    record("zfs_close");
    delete handle;
}
zfs_type_t zfs_get_type(const zfs_handle_t*) {
    return ZFS_TYPE_FILESYSTEM;
}
const char* zfs_get_name(const zfs_handle_t*) {
    return "stub";
}
int zfs_iter_children(zfs_handle_t*, zfs_iter_f, void*) {
    return 0;
}
zpool_handle_t* zfs_get_pool_handle(const zfs_handle_t*) {
    return nullptr;
}
const char* zfs_get_pool_name(const zfs_handle_t*) {
    return "stub";
}
int zfs_snapshot(libzfs_handle_t*, const char*, boolean_t, nvlist_t*) {
    return -1;
}
int zfs_get_holds(zfs_handle_t*, nvlist_t**) {
    return -1;
}
libzfs_handle_t* zfs_get_handle(zfs_handle_t* handle) {
    return handle->library;
}
uint64_t zfs_prop_get_int(zfs_handle_t*, zfs_prop_t) {
    return 0;
}
int zfs_mount_at(zfs_handle_t*, const char*, int, const char*) {
    return -1;
}
int zfs_unmount(zfs_handle_t*, const char*, int) {
    return -1;
}
#ifndef KAVOR_STUB_WITHOUT_UNMOUNTALL
int zfs_unmountall(zfs_handle_t*, int) {
    return -1;
}
#endif
boolean_t zfs_is_mounted(zfs_handle_t*, char**) {
    return B_FALSE;
}

int zpool_iter(libzfs_handle_t* library, zpool_iter_f callback, void* data) {
    record("zpool_iter");
    if (g_iter_result != 0) {
        return g_iter_result;
    }
    for (int i = 0; i < g_pool_count; ++i) {
        if (const int result = callback(new zpool_handle{library}, data)) {
            return result;
        }
    }
    return 0;
}
void zpool_close(zpool_handle_t* pool) {
    record("zpool_close");
    delete pool;
}
libzfs_handle_t* zpool_get_handle(zpool_handle_t* pool) {
    return pool->library;
}
const char* zpool_get_name(zpool_handle_t*) {
    return "stub";
}
nvlist_t* zpool_get_config(zpool_handle_t*, nvlist_t**) {
    return nullptr;
}
uint64_t zpool_get_prop_int(zpool_handle_t*, zpool_prop_t, zprop_source_t*) {
    return 0;
}

int nvlist_lookup_nvlist(nvlist_t*, const char*, nvlist_t**) {
    return 2;
}
int nvlist_lookup_nvlist_array(nvlist_t*, const char*, nvlist_t***, uint_t*) {
    return 2;
}
int nvlist_lookup_string(const nvlist_t*, const char*, const char**) {
    return 2;
}
nvpair_t* nvlist_next_nvpair(nvlist_t*, const nvpair_t*) {
    return nullptr;
}
const char* nvpair_name(const nvpair_t*) {
    return "";
}
void nvlist_free(nvlist_t*) {}

int zfs_prop_get(zfs_handle_t*, zfs_prop_t, char*, size_t, zprop_source_t*, char*, size_t, boolean_t) {
    return -1;
}
int zfs_prop_set(zfs_handle_t*, const char*, const char*) {
    return -1;
}
const char* zfs_prop_to_name(zfs_prop_t) {
    return nullptr;
}
int zfs_iter_snapshots_sorted(zfs_handle_t*, zfs_iter_f, void*, uint64_t, uint64_t) {
    return 0;
}

}  // extern "C"
