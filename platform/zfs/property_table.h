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

// The value that a current ZFS reports for a property that zfs-fuse lacks (encryption is "off"),
// or nullptr when there is none to give.
const char* missing_property_value(const std::string& name);

// The name of a pool property id, or nullptr for an id outside the table.
const char* pool_property_name(int id);

// The columns a pool handle reads with `zpool list -H -o ...` when the pools are listed.
const std::string& zfs_fuse_pool_properties();

}  // namespace zfsstandin
