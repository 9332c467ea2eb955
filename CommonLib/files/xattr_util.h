// CXAttrUtil: reads and writes the extended attributes of a path, either following a final
// symbolic link (follow = true) or acting on the link itself:
//
//   CXAttrUtil::SetValue(path, "user.origin", {'s', '1'}, false);
//   const std::vector<uint8_t> origin = CXAttrUtil::GetValue(path, "user.origin", false);
//   const PosixXattrs all = CXAttrUtil::List(path, false);
//
// Reading tolerates what the file system cannot hold: an attribute that does not exist
// (ENODATA) or a file system without extended attributes (EOPNOTSUPP) reads as empty. Writing
// tolerates nothing. Reads go through the retried calls; writes are made once. Unexpected read
// errors are logged on the section "cli" before the exception is raised. No state; any thread
// may call them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CommonLib/files/posix_xattrs.h"

class CXAttrUtil {
public:
    // setxattr / lsetxattr with flags 0 (create or replace). Failure: posix::errno_exc_t "Failed
    // to set xattr [%1] value." with the trace line "CXAttrUtil: Failed to set value of xattr
    // [%1] for [%2] (follow link: [%3]." ("true" / "false").
    static void SetValue(const std::string& path, const std::string& name, const std::vector<uint8_t>& value,
                         bool follow);
    // removexattr / lremovexattr. Failure: posix::errno_exc_t "Failed to remove xattr [%1]."
    // (ENODATA when the file lacks it) with the trace line "CXAttrUtil: Failed to remove xattr
    // [%1] for [%2] (follow link: [%3].".
    static void Remove(const std::string& path, const std::string& name, bool follow);
    // The value; empty when the attribute or the file system's support is missing. Other errors
    // log "Retrieving xattr [%1] from file [%2] failed with errno %3." (size query only) and raise
    // posix::errno_exc_t "Failed to get size of xattr [%1] value buffer." / "Failed to get xattr
    // [%1] value." with the trace line "CXAttrUtil: Failed to get value of xattr [%1] for [%2]
    // (follow link: [%3].".
    static std::vector<uint8_t> GetValue(const std::string& path, const std::string& name, bool follow);
    // Every attribute with its value, in the order the file system lists them; empty without
    // support. Other errors log " Retrieving xattrs for file [%1] failed with errno %2." (size
    // query only) and raise posix::errno_exc_t "Failed to get size of xattrs buffer." / "Failed
    // to list xattrs."; every failure gets the trace line "CXAttrUtil: Failed to list xattrs of
    // [%1] (follow link: [%2].".
    static PosixXattrs List(const std::string& path, bool follow);
};
