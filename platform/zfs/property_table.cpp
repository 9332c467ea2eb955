/*
 * Turns numeric property ids into names by array position, and answers from fixed lists how
 * zfs-fuse treats a given name. Nothing here runs a tool or touches a pool: the tables are
 * constants, and the lists and the set are function-local statics, built on first use and handed
 * out by reference. The id table is longer than the zfs-fuse list, so a name got from an id may
 * still be one zfs-fuse lacks, for which missing_property_value may have an answer. The set used
 * for that question is cut out of the same comma-separated list that callers get, so the two
 * cannot disagree.
 */
#include "platform/zfs/property_table.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>

namespace zfsstandin {
namespace {

// Indexed by zfs_prop_t.
const char* const kDatasetNames[] = {
    "type",
    "creation",
    "used",
    "available",
    "referenced",
    "compressratio",
    "mounted",
    "origin",
    "quota",
    "reservation",
    "volsize",
    "volblocksize",
    "recordsize",
    "mountpoint",
    "sharenfs",
    "checksum",
    "compression",
    "atime",
    "devices",
    "exec",
    "setuid",
    "readonly",
    "zoned",
    "snapdir",
    "aclmode",
    "aclinherit",
    "createtxg",
    "name",
    "canmount",
    "iscsioptions",
    "xattr",
    "numclones",
    "copies",
    "version",
    "utf8only",
    "normalization",
    "casesensitivity",
    "vscan",
    "nbmand",
    "sharesmb",
    "refquota",
    "refreservation",
    "guid",
    "primarycache",
    "secondarycache",
    "usedbysnapshots",
    "usedbydataset",
    "usedbychildren",
    "usedbyrefreservation",
    "useraccounting",
    "stmf_sbd_lu",
    "defer_destroy",
    "userrefs",
    "logbias",
    "unique",
    "objsetid",
    "dedup",
    "mlslabel",
    "sync",
    "dnodesize",
    "refcompressratio",
    "written",
    "clones",
    "logicalused",
    "logicalreferenced",
    "inconsistent",
    "volmode",
    "filesystem_limit",
    "snapshot_limit",
    "filesystem_count",
    "snapshot_count",
    "snapdev",
    "acltype",
    "context",
    "fscontext",
    "defcontext",
    "rootcontext",
    "relatime",
    "redundant_metadata",
    "overlay",
    "prevsnap",
    "receive_resume_token",
    "encryption",
};

// Indexed by zpool_prop_t.
const char* const kPoolNames[] = {
    "name",          "size",       "capacity",   "altroot",     "health",    "guid",
    "version",       "bootfs",     "delegation", "autoreplace", "cachefile", "failmode",
    "listsnapshots", "autoexpand", "dedupditto", "dedupratio",  "free",      "allocated",
};

}  // namespace

const char* dataset_property_name(int id) {
    // The bound follows the array, which has 83 entries: 82 gives "encryption" and 83 gives
    // nullptr. A caller can therefore count up from 0 until nullptr to visit the whole table.
    if (id < 0 || id >= static_cast<int>(std::size(kDatasetNames))) {
        return nullptr;
    }
    return kDatasetNames[id];
}

const std::string& zfs_fuse_dataset_properties() {
    // Two names that stand before mlslabel in the id table are absent here, iscsioptions and
    // stmf_sbd_lu, which leaves 56 of the first 58. The list must stay free of blanks, because the
    // names between the commas are taken as they are.
    static const std::string list =
        "type,creation,used,available,referenced,compressratio,mounted,origin,quota,reservation,"
        "volsize,volblocksize,recordsize,mountpoint,sharenfs,checksum,compression,atime,devices,exec,"
        "setuid,readonly,zoned,snapdir,aclmode,aclinherit,createtxg,name,canmount,xattr,numclones,"
        "copies,version,utf8only,normalization,casesensitivity,vscan,nbmand,sharesmb,refquota,"
        "refreservation,guid,primarycache,secondarycache,usedbysnapshots,usedbydataset,usedbychildren,"
        "usedbyrefreservation,useraccounting,defer_destroy,userrefs,logbias,unique,objsetid,dedup,"
        "mlslabel";
    return list;
}

bool zfs_fuse_has_dataset_property(const std::string& name) {
    // The lambda runs once, at the first call; C++ guards the initialisation of a local static
    // against concurrent callers.
    static const std::set<std::string> names = [] {
        std::set<std::string> all;
        const std::string& list = zfs_fuse_dataset_properties();
        for (std::size_t start = 0;;) {
            const std::size_t comma = list.find(',', start);
            // The first comma is at 4, so substr(0, 4) gives "type" and the search goes on at 5.
            // The last name has no comma behind it and is taken up to the end before the set is
            // returned.
            all.insert(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos) {
                return all;
            }
            start = comma + 1;
        }
    }();
    return names.count(name) != 0;
}

const std::string& core_dataset_properties() {
    static const std::string list = "type,used,available,compression,dedup,mountpoint,createtxg";
    return list;
}

property_format_t dataset_property_format(const std::string& name) {
    // zfs get all, with and without -p, over file systems, snapshots and clones with limits set
    // (tests/libzfs_stand_in_test.cpp compares every one of them with the tool).
    static const char* const sizes[] = {
        "used", "available",       "referenced",    "volsize",        "volblocksize",        "recordsize",
        "guid", "usedbysnapshots", "usedbydataset", "usedbychildren", "usedbyrefreservation"};
    static const char* const limits[] = {"quota", "reservation", "refquota", "refreservation"};
    static const char* const counts[] = {"createtxg",      "numclones", "copies", "version",
                                         "useraccounting", "userrefs",  "unique", "objsetid"};
    // The arrays hold C strings while name is a std::string, so == compares the text and not the
    // pointers. Taking the array by reference keeps its length, which std::end needs.
    const auto in = [&name](const auto& names) {
        return std::find(std::begin(names), std::end(names), name) != std::end(names);
    };
    if (in(sizes)) {
        return property_format_t::kSize;
    }
    if (in(limits)) {
        return property_format_t::kSizeOrNone;
    }
    if (in(counts)) {
        return property_format_t::kNumber;
    }
    if (name == "creation") {
        return property_format_t::kDate;
    }
    // A name in none of the lists ends up here, so a numeric property that is not listed above is
    // shown with its raw digits.
    return property_format_t::kText;
}

const char* missing_property_value(const std::string& name) {
    if (name == "encryption") {
        return "off";
    }
    return nullptr;
}

const char* pool_property_name(int id) {
    if (id < 0 || id >= static_cast<int>(std::size(kPoolNames))) {
        return nullptr;
    }
    return kPoolNames[id];
}

const std::string& zfs_fuse_pool_properties() {
    // The names and their order are those of kPoolNames, so column n of a row read with this list
    // belongs to pool property id n.
    static const std::string list =
        "name,size,capacity,altroot,health,guid,version,bootfs,delegation,autoreplace,cachefile,"
        "failmode,listsnapshots,autoexpand,dedupditto,dedupratio,free,allocated";
    return list;
}

}  // namespace zfsstandin
