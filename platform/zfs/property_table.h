// Property names by the numeric ids of the host library (zfs_prop_t, zpool_prop_t), and what
// zfs-fuse knows of them.
#pragma once

#include <string>

namespace zfsstandin {

// The name of a dataset property id, or nullptr for an id outside the table.
const char* dataset_property_name(int id);

// The comma-separated list of dataset properties that zfs-fuse's `zfs get` answers; a handle
// reads exactly these when it is opened ("all" leaves out guid, createtxg and other hidden ones).
const std::string& zfs_fuse_dataset_properties();

// Whether `name` is one of zfs_fuse_dataset_properties().
bool zfs_fuse_has_dataset_property(const std::string& name);

// The properties a handle reads when it is opened or iterated: the ones libzfs callers read (used,
// available, compression, dedup, mountpoint) and the ones the stand-in itself goes by (type,
// createtxg). A handle asked for any other property of zfs_fuse_dataset_properties() reads them all
// then, once.
const std::string& core_dataset_properties();

// How zfs-fuse's `zfs get` prints a property without -p, given its text with -p (a text that is no
// plain number, such as "-", "none" or "1.00x", is printed the same either way):
enum class property_format_t {
    kText,        // as with -p
    kSize,        // a size: format_size (tool_output.h)
    kSizeOrNone,  // a limit: "none" for 0, else a size
    kDate,        // seconds since 1970: the local time as "Thu Dec 17 14:13 2026"
    kNumber       // a count whose form from 1024 up is not known here (below that, as with -p)
};
property_format_t dataset_property_format(const std::string& name);

// The value that a current ZFS reports for a property that zfs-fuse lacks (encryption is "off"),
// or nullptr when there is none to give.
const char* missing_property_value(const std::string& name);

// The name of a pool property id, or nullptr for an id outside the table.
const char* pool_property_name(int id);

// The columns a pool handle reads with `zpool list -H -o ...` when the pools are listed.
const std::string& zfs_fuse_pool_properties();

}  // namespace zfsstandin
