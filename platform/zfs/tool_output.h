// Parsers of zfs-fuse's tool output: `zfs get -H -p`, `zfs list -H`, `zpool list -H` and the
// device tree of `zpool status`. Pure functions; each throws tool_error_t (EZFS_UNKNOWN) with the
// offending line when the output does not have the expected shape.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zfsstandin {

// The lines of a tool's output, without their line ends; empty lines are dropped.
std::vector<std::string> split_lines(const std::string& text);

// The tab-separated fields of one -H line.
std::vector<std::string> split_tabs(std::string_view line);

// One line of `zfs get -H -p -o name,property,value,source ...`. The value may hold tabs; the
// name, the property and the source cannot.
struct property_row_t {
    std::string name;
    std::string property;
    std::string value;
    std::string source;
};
std::vector<property_row_t> parse_property_rows(const std::string& text);

// A property's source column: "-", "default", "local", "temporary", "received" or
// "inherited from <dataset>". Returns a zprop_source_t value and fills `from` for inherited ones.
int parse_property_source(const std::string& source, std::string* from);

// A size as zpool prints it, rounded to three significant digits ("95.5M", "138K", "0", "1.00E"),
// in bytes (powers of 1024). False when the text is not such a size.
bool parse_rounded_size(std::string_view text, uint64_t* bytes);

// A size as zfs prints it without -p: below 1024 as it is; else in the largest unit (K, M, G, T, P,
// E) that leaves at least 1, without decimals when it is a whole multiple of that unit, otherwise
// with the most decimals (2, 1 or 0) that keep the text at five characters: 1024 "1K", 1025
// "1.00K", 10239 "10.0K", 1048575 "1024K".
std::string format_size(uint64_t bytes);

// The text `zfs get` prints without -p for `property`, from the text it prints with -p
// (property_format_t, property_table.h). False when the form is not known here: a count of 1024 or
// more, which only the tool can then tell.
bool format_property_value(const std::string& property, const std::string& literal, std::string* formatted);

// An unsigned decimal number; false for anything else (also "-" and "none").
bool parse_unsigned(std::string_view text, uint64_t* value);

// The device tree of one pool as `zpool status <pool>` prints it under "config:". A leaf's name is
// its device path as zpool shows it; a group's name is its kind and number ("mirror-0").
struct vdev_node_t {
    std::string name;
    std::vector<vdev_node_t> children;
};
struct pool_layout_t {
    std::string pool;
    std::vector<vdev_node_t> data;    // top-level data devices
    std::vector<vdev_node_t> logs;    // separate intent-log devices
    std::vector<vdev_node_t> cache;   // cache devices
    std::vector<vdev_node_t> spares;  // hot spares
};
pool_layout_t parse_pool_status(const std::string& text);

}  // namespace zfsstandin
