// CFileInfo: the record of one path's type, link count, name and size, with its metadata
// (file_meta.h). Read from a path with lstat, so a symbolic link describes itself:
//
//   const CFileInfo info(path, true);               // extended attributes too
//   if (info.IsRegularFile()) { ... info.size.value() ... }
//   info.ToString();                                // "Name: [a.txt], FileType: [0], Size: 5"
//
// A plain value without locks.
#pragma once

#include <cstdint>
#include <string>

#include "CommonLib/files/file_meta.h"
#include "CommonLib/files/file_type.h"
#include "CommonLib/files/optional_value.h"

namespace io {
class io_dev_redirector_t;
}  // namespace io

class CFileInfo {
public:
    // Type EFileTypeOther, every optional absent, the times invalid, everything empty.
    CFileInfo();
    // The record of the path itself: name (text after the last '/'), size, type, link count,
    // owner, group, the modification time also as creation time, the access time, and the mode
    // unless it is a symbolic link. With `collect_xattrs` its extended attributes too (the link
    // itself); a failure there is logged as an error "Unable to collect xattrs for %1" and the
    // attributes stay absent. A failing lstat raises posix::errno_exc_t "lstat failed. Path:
    // [%1]"; every failure gets the trace line "Can't get info for file [%1].".
    CFileInfo(const std::string& path, bool collect_xattrs);
    // An empty record, then Deserialize(stream, with_nanoseconds).
    CFileInfo(io::io_dev_redirector_t& stream, int with_nanoseconds);

    // The type's value is a regular file / directory / symbolic link (its flag is not looked at).
    bool IsRegularFile() const { return type.value() == EFileTypeRegular; }
    bool IsDirectory() const { return type.value() == EFileTypeDirectory; }
    bool IsSymbolicLink() const { return type.value() == EFileTypeSymbolicLink; }
    // The type is present and the metadata valid.
    bool IsValid() const { return type.has_value() && meta.IsValid(); }

    // "Name: [%1], FileType: [%2], Size: %3", an absent value shown as "undefined". errno is
    // kept.
    std::string ToString() const;

    // Layout, little-endian: type flag and u32, link count flag and u32, name flag, name length
    // and bytes, size flag and u64, then the metadata (CFileMeta::Serialize). Failures get the
    // trace line "Failed to serialize file info.".
    void Serialize(io::io_dev_redirector_t& stream, int with_nanoseconds) const;
    // Reads that form back, every value stored as read. A short name raises "Failed to retrieve
    // string from the IO device: received less bytes (%1) than expected (%2).". Failures get the
    // trace line "Failed to deserialize file info." and leave the record as it was.
    void Deserialize(io::io_dev_redirector_t& stream, int with_nanoseconds);

    util::optional_value_t<EFileType> type;
    util::optional_value_t<uint32_t> link_count;
    util::optional_value_t<std::string> name;
    util::optional_value_t<uint64_t> size;
    CFileMeta meta;

private:
    void Read(const std::string& path, bool collect_xattrs);
};
