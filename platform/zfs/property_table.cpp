#include "platform/zfs/property_table.h"

#include <cstring>
#include <iterator>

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
    if (id < 0 || id >= static_cast<int>(std::size(kDatasetNames))) {
        return nullptr;
    }
    return kDatasetNames[id];
}

const std::string& zfs_fuse_dataset_properties() {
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
    static const std::string list =
        "name,size,capacity,altroot,health,guid,version,bootfs,delegation,autoreplace,cachefile,"
        "failmode,listsnapshots,autoexpand,dedupditto,dedupratio,free,allocated";
    return list;
}

}  // namespace zfsstandin
