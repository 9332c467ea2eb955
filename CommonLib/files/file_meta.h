// CFileMeta: the metadata of a file-system object as it is read from one path, carried as bytes
// and applied to another path: attribute bits, three times, owner, group, permission bits,
// extended attributes, a POSIX ACL value and an opaque block carried unchanged:
//
//   CFileMeta meta = CFileInfo(source, true).meta;
//   meta.Apply(target);           // times, owner, group, mode and extended attributes
//
// The mode is decimal-coded octal: each octal digit of st_mode & 07777 is one decimal digit, so
// 0755 is stored as 755. A plain value without locks.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CommonLib/files/file_attributes.h"
#include "CommonLib/files/optional_value.h"
#include "CommonLib/files/posix_acl_value.h"
#include "CommonLib/files/posix_xattrs.h"
#include "CommonLib/text/date_time.h"

namespace io {
class io_dev_redirector_t;
}  // namespace io

class CFileMeta {
public:
    // Everything absent or empty, the times invalid.
    CFileMeta() = default;
    // An empty record, then Deserialize(stream, with_nanoseconds).
    CFileMeta(io::io_dev_redirector_t& stream, int with_nanoseconds);

    // The decimal-coded form of permission bits (0750 gives 750) and back (750 gives 0750).
    static uint32_t ModeToDecimalCoded(mode_t mode);
    static mode_t ModeFromDecimalCoded(uint32_t coded);

    // Whether the creation, modification and access times are all valid.
    bool IsValid() const;

    // Layout, little-endian: attributes flag and word, the three times (util::CDateTime::
    // Serialize with `with_nanoseconds` as its version: 8 bytes, or 12 for 1), owner flag and
    // u64, group flag and u64, mode flag and u32, the ACL block, the extended-attributes flag
    // and, when it is 1, their block, then the opaque length and bytes. A flag is a u32, 1 when
    // present. Failures get the trace line "Failed to serialize file metadata.".
    void Serialize(io::io_dev_redirector_t& stream, int with_nanoseconds) const;
    // Reads that form back; every value is stored as read whatever its flag says (the
    // extended-attributes block is read only when its flag is not 0). Failures get the trace
    // line "Failed to deserialize file metadata." and leave the record as it was.
    void Deserialize(io::io_dev_redirector_t& stream, int with_nanoseconds);

    // exc::runtime_exc_t "FileMeta is not valid." unless IsValid, then ApplyTimes' steps. Every
    // failure gets the message line "Can't apply meta for file [%1].". What was applied before
    // a failure stays.
    void Apply(const std::string& path) const;
    // On the path itself (a link is not followed): the creation time as modification time when
    // it is valid and earlier than the modification time (posix::errno_exc_t "Failed to set file
    // access and creation time."), ApplySecurity's steps, the access and modification times
    // ("Failed to set file access time."), then the extended attributes when present. Failures
    // get the message line "Can't apply meta for file [%1].".
    void ApplyTimes(const std::string& path) const;
    // On the path itself, in this order, the first failure ending it: the owner when present
    // (posix::errno_exc_t "Failed to set owner"), the group when present ("Failed to set
    // group."), the mode when present ("Failed to set permissions."; a link whose file system
    // cannot change a link's mode is left as it is; a failing lstat is logged first as "Failed to
    // perform [stat] operation on the file '%1', errno %2"). Failures get the trace line "Can't
    // apply security for file [%1].".
    void ApplySecurity(const std::string& path) const;
    // Owner, group, mode and extended attributes absent, the opaque block empty, the ACL texts
    // absent.
    void ResetSecurity();

    util::optional_value_t<CFileAttributes> attributes;
    // From a Linux path: the modification time.
    util::CDateTime creation_time;
    util::CDateTime modification_time;
    util::CDateTime access_time;
    util::optional_value_t<uint64_t> owner;
    util::optional_value_t<uint64_t> group;
    // Decimal-coded octal; absent for a symbolic link.
    util::optional_value_t<uint32_t> mode;
    util::optional_value_t<PosixXattrs> xattrs;
    std::vector<uint8_t> opaque;
    CPosixAclValue acl;

private:
    void ApplySecurityUnwrapped(const std::string& path) const;
    void ApplyTimesUnwrapped(const std::string& path) const;
};
