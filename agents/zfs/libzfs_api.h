// The part of the host's ZFS library (libzfs, with the name-value list functions of libnvpair and
// uu_free of libuutil) that the ZFS agent uses: opaque handle types, the numeric ids it passes, and
// the 38 functions it binds by name from libzfs.so at run time.
//
// These declarations are our own, written from what the agent calls. The agent never links against
// them: it resolves each name with dlsym and keeps a pointer of the declared type, for example
//
//     using zfs_open_fn = decltype(&zfs_open);
//     auto open = reinterpret_cast<zfs_open_fn>(dlsym(library, "zfs_open"));
//
// The test stand-in under platform/zfs/ defines the same functions from this header, so the two
// cannot drift apart.
//
// Ownership follows the host library: every handle that a function returns (library, dataset or
// snapshot, pool) is closed by its own close function; texts returned as `const char*` belong to
// the handle they came from; a pool's configuration list belongs to the pool handle; the list of
// zfs_get_holds and the text of zfs_is_mounted belong to the caller (nvlist_free, uu_free).
// A library handle and everything opened through it is used by one thread at a time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { B_FALSE = 0, B_TRUE = 1 } boolean_t;
typedef unsigned int uint_t;

typedef struct libzfs_handle libzfs_handle_t;
typedef struct zfs_handle zfs_handle_t;
typedef struct zpool_handle zpool_handle_t;
typedef struct nvlist nvlist_t;
typedef struct nvpair nvpair_t;

// Kinds of datasets; zfs_open takes a mask of them.
typedef enum {
    ZFS_TYPE_FILESYSTEM = 1 << 0,
    ZFS_TYPE_SNAPSHOT = 1 << 1,
    ZFS_TYPE_VOLUME = 1 << 2,
    ZFS_TYPE_POOL = 1 << 3,
    ZFS_TYPE_BOOKMARK = 1 << 4
} zfs_type_t;

// Dataset property ids in the host library's numbering (the agent uses 2, 3, 13, 16, 56 and 82).
typedef enum {
    ZPROP_INVAL = -1,
    ZFS_PROP_TYPE = 0,
    ZFS_PROP_CREATION = 1,
    ZFS_PROP_USED = 2,
    ZFS_PROP_AVAILABLE = 3,
    ZFS_PROP_REFERENCED = 4,
    ZFS_PROP_COMPRESSRATIO = 5,
    ZFS_PROP_MOUNTED = 6,
    ZFS_PROP_ORIGIN = 7,
    ZFS_PROP_QUOTA = 8,
    ZFS_PROP_RESERVATION = 9,
    ZFS_PROP_VOLSIZE = 10,
    ZFS_PROP_VOLBLOCKSIZE = 11,
    ZFS_PROP_RECORDSIZE = 12,
    ZFS_PROP_MOUNTPOINT = 13,
    ZFS_PROP_SHARENFS = 14,
    ZFS_PROP_CHECKSUM = 15,
    ZFS_PROP_COMPRESSION = 16,
    ZFS_PROP_ATIME = 17,
    ZFS_PROP_DEVICES = 18,
    ZFS_PROP_EXEC = 19,
    ZFS_PROP_SETUID = 20,
    ZFS_PROP_READONLY = 21,
    ZFS_PROP_ZONED = 22,
    ZFS_PROP_SNAPDIR = 23,
    ZFS_PROP_ACLMODE = 24,
    ZFS_PROP_ACLINHERIT = 25,
    ZFS_PROP_CREATETXG = 26,
    ZFS_PROP_NAME = 27,
    ZFS_PROP_CANMOUNT = 28,
    ZFS_PROP_ISCSIOPTIONS = 29,
    ZFS_PROP_XATTR = 30,
    ZFS_PROP_NUMCLONES = 31,
    ZFS_PROP_COPIES = 32,
    ZFS_PROP_VERSION = 33,
    ZFS_PROP_UTF8ONLY = 34,
    ZFS_PROP_NORMALIZE = 35,
    ZFS_PROP_CASE = 36,
    ZFS_PROP_VSCAN = 37,
    ZFS_PROP_NBMAND = 38,
    ZFS_PROP_SHARESMB = 39,
    ZFS_PROP_REFQUOTA = 40,
    ZFS_PROP_REFRESERVATION = 41,
    ZFS_PROP_GUID = 42,
    ZFS_PROP_PRIMARYCACHE = 43,
    ZFS_PROP_SECONDARYCACHE = 44,
    ZFS_PROP_USEDSNAP = 45,
    ZFS_PROP_USEDDS = 46,
    ZFS_PROP_USEDCHILD = 47,
    ZFS_PROP_USEDREFRESERV = 48,
    ZFS_PROP_USERACCOUNTING = 49,
    ZFS_PROP_STMF_SHAREINFO = 50,
    ZFS_PROP_DEFER_DESTROY = 51,
    ZFS_PROP_USERREFS = 52,
    ZFS_PROP_LOGBIAS = 53,
    ZFS_PROP_UNIQUE = 54,
    ZFS_PROP_OBJSETID = 55,
    ZFS_PROP_DEDUP = 56,
    ZFS_PROP_MLSLABEL = 57,
    ZFS_PROP_SYNC = 58,
    ZFS_PROP_DNODESIZE = 59,
    ZFS_PROP_REFRATIO = 60,
    ZFS_PROP_WRITTEN = 61,
    ZFS_PROP_CLONES = 62,
    ZFS_PROP_LOGICALUSED = 63,
    ZFS_PROP_LOGICALREFERENCED = 64,
    ZFS_PROP_INCONSISTENT = 65,
    ZFS_PROP_VOLMODE = 66,
    ZFS_PROP_FILESYSTEM_LIMIT = 67,
    ZFS_PROP_SNAPSHOT_LIMIT = 68,
    ZFS_PROP_FILESYSTEM_COUNT = 69,
    ZFS_PROP_SNAPSHOT_COUNT = 70,
    ZFS_PROP_SNAPDEV = 71,
    ZFS_PROP_ACLTYPE = 72,
    ZFS_PROP_SELINUX_CONTEXT = 73,
    ZFS_PROP_SELINUX_FSCONTEXT = 74,
    ZFS_PROP_SELINUX_DEFCONTEXT = 75,
    ZFS_PROP_SELINUX_ROOTCONTEXT = 76,
    ZFS_PROP_RELATIME = 77,
    ZFS_PROP_REDUNDANT_METADATA = 78,
    ZFS_PROP_OVERLAY = 79,
    ZFS_PROP_PREV_SNAP = 80,
    ZFS_PROP_RECEIVE_RESUME_TOKEN = 81,
    ZFS_PROP_ENCRYPTION = 82
} zfs_prop_t;

// Pool property ids in the host library's numbering (the agent reads 1 size, 16 free, 17 allocated).
typedef enum {
    ZPOOL_PROP_INVAL = -1,
    ZPOOL_PROP_NAME = 0,
    ZPOOL_PROP_SIZE = 1,
    ZPOOL_PROP_CAPACITY = 2,
    ZPOOL_PROP_ALTROOT = 3,
    ZPOOL_PROP_HEALTH = 4,
    ZPOOL_PROP_GUID = 5,
    ZPOOL_PROP_VERSION = 6,
    ZPOOL_PROP_BOOTFS = 7,
    ZPOOL_PROP_DELEGATION = 8,
    ZPOOL_PROP_AUTOREPLACE = 9,
    ZPOOL_PROP_CACHEFILE = 10,
    ZPOOL_PROP_FAILUREMODE = 11,
    ZPOOL_PROP_LISTSNAPS = 12,
    ZPOOL_PROP_AUTOEXPAND = 13,
    ZPOOL_PROP_DEDUPDITTO = 14,
    ZPOOL_PROP_DEDUPRATIO = 15,
    ZPOOL_PROP_FREE = 16,
    ZPOOL_PROP_ALLOCATED = 17
} zpool_prop_t;

// Where a property's value comes from (zfs_prop_get's source out-argument).
typedef enum {
    ZPROP_SRC_NONE = 0x1,
    ZPROP_SRC_DEFAULT = 0x2,
    ZPROP_SRC_TEMPORARY = 0x4,
    ZPROP_SRC_LOCAL = 0x8,
    ZPROP_SRC_INHERITED = 0x10,
    ZPROP_SRC_RECEIVED = 0x20
} zprop_source_t;

// Error codes of libzfs_errno; 0 means no error. Any non-zero code is a failure.
typedef enum {
    EZFS_SUCCESS = 0,
    EZFS_NOMEM = 2000,
    EZFS_BADPROP = 2001,
    EZFS_PROPREADONLY = 2002,
    EZFS_PROPTYPE = 2003,
    EZFS_PROPNONINHERIT = 2004,
    EZFS_PROPSPACE = 2005,
    EZFS_BADTYPE = 2006,
    EZFS_BUSY = 2007,
    EZFS_EXISTS = 2008,
    EZFS_NOENT = 2009,
    EZFS_INVALIDNAME = 2013,
    EZFS_MOUNTFAILED = 2027,
    EZFS_UMOUNTFAILED = 2028,
    EZFS_PERM = 2031,
    EZFS_NOSPC = 2032,
    EZFS_NOTSUP = 2056,
    EZFS_UNKNOWN = 2099
} zfs_error_t;

// Unmount flag: force the unmount of a busy file system.
#define ZFS_UNMOUNT_FORCE 0x1

typedef int (*zfs_iter_f)(zfs_handle_t* handle, void* data);
typedef int (*zpool_iter_f)(zpool_handle_t* handle, void* data);

// Library handles and errors. libzfs_init returns null when ZFS cannot be reached. The error code
// and description are those of the last failed call on the handle; a later success keeps them.
libzfs_handle_t* libzfs_init(void);
void libzfs_fini(libzfs_handle_t* library);
int libzfs_errno(libzfs_handle_t* library);
const char* libzfs_error_description(libzfs_handle_t* library);
void uu_free(void* memory);

// Datasets and snapshots. zfs_create does not mount what it creates. Iterations call the callback
// with a handle that the callback owns (it closes it) and stop at the first non-zero result, which
// they return.
int zfs_create(libzfs_handle_t* library, const char* name, zfs_type_t type, nvlist_t* properties);
int zfs_destroy(zfs_handle_t* handle, boolean_t defer);
zfs_handle_t* zfs_open(libzfs_handle_t* library, const char* name, int types);
void zfs_close(zfs_handle_t* handle);
zfs_type_t zfs_get_type(const zfs_handle_t* handle);
const char* zfs_get_name(const zfs_handle_t* handle);
int zfs_iter_children(zfs_handle_t* handle, zfs_iter_f callback, void* data);
zpool_handle_t* zfs_get_pool_handle(const zfs_handle_t* handle);
const char* zfs_get_pool_name(const zfs_handle_t* handle);
int zfs_snapshot(libzfs_handle_t* library, const char* path, boolean_t recursive, nvlist_t* properties);
int zfs_get_holds(zfs_handle_t* handle, nvlist_t** holds);
libzfs_handle_t* zfs_get_handle(zfs_handle_t* handle);
uint64_t zfs_prop_get_int(zfs_handle_t* handle, zfs_prop_t property);
int zfs_mount_at(zfs_handle_t* handle, const char* options, int flags, const char* mountpoint);
int zfs_unmount(zfs_handle_t* handle, const char* mountpoint, int flags);
int zfs_unmountall(zfs_handle_t* handle, int flags);
boolean_t zfs_is_mounted(zfs_handle_t* handle, char** where);
int zfs_prop_get(zfs_handle_t* handle, zfs_prop_t property, char* buffer, size_t length,
                 zprop_source_t* source, char* statistics, size_t statisticsLength, boolean_t literal);
int zfs_prop_set(zfs_handle_t* handle, const char* property, const char* value);
const char* zfs_prop_to_name(zfs_prop_t property);
int zfs_iter_snapshots_sorted(zfs_handle_t* handle, zfs_iter_f callback, void* data, uint64_t minTxg,
                              uint64_t maxTxg);

// Pools.
int zpool_iter(libzfs_handle_t* library, zpool_iter_f callback, void* data);
void zpool_close(zpool_handle_t* pool);
libzfs_handle_t* zpool_get_handle(zpool_handle_t* pool);
const char* zpool_get_name(zpool_handle_t* pool);
nvlist_t* zpool_get_config(zpool_handle_t* pool, nvlist_t** oldConfig);
uint64_t zpool_get_prop_int(zpool_handle_t* pool, zpool_prop_t property, zprop_source_t* source);

// Name-value lists. Lookups return 0 when the name holds a value of the asked type, ENOENT when
// the name is absent and EINVAL on a null list or name or a value of another type.
int nvlist_lookup_nvlist(nvlist_t* list, const char* name, nvlist_t** value);
int nvlist_lookup_nvlist_array(nvlist_t* list, const char* name, nvlist_t*** value, uint_t* count);
int nvlist_lookup_string(const nvlist_t* list, const char* name, const char** value);
nvpair_t* nvlist_next_nvpair(nvlist_t* list, const nvpair_t* previous);
const char* nvpair_name(const nvpair_t* pair);
void nvlist_free(nvlist_t* list);

#ifdef __cplusplus
}
#endif
