// The util functions that read a whole file record from a path or apply one to it, and that
// read or apply the owner-and-mode security blob (posix_file_security.h):
//
//   CFileInfo info;
//   if (util::fs_get_file_info(path, info)) { ... }
//   const std::vector<uint8_t> blob = util::fs_get_file_security(source);
//   if (!util::fs_set_file_security(target, blob)) { ... logged already ... }
//
// They hold an impersonation session while they work; the record functions also hand the path
// to the common library's file-access check. No state; any thread may call them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CFileInfo;
class CFileMeta;

namespace util {

// When util::fs_exists (links followed): the record of the path itself, extended attributes
// included (CFileInfo); otherwise `record` stays as it was. Gives the existence; failures pass.
bool fs_get_file_info(const std::string& path, CFileInfo& record);
// When util::fs_exists: CFileMeta::Apply to the path. Gives the existence; failures pass.
bool fs_apply_file_meta(const std::string& path, const CFileMeta& meta);

// The security blob of the path (owner, group and mode, links followed) into `blob`. Never
// throws: a failure is logged as an error on the general section, "Failed to get file security:
// %1" with the exception, and `blob` is left as it was.
void fs_get_file_security(const std::string& path, std::vector<uint8_t>& blob);
std::vector<uint8_t> fs_get_file_security(const std::string& path);
// Applies a security blob to the path. Never throws: true on success; a failure (a blob of the
// wrong size or header included) is logged as an error, "Failed to set file security: %1" with
// the exception, and gives false.
bool fs_set_file_security(const std::string& path, const std::vector<uint8_t>& blob);

}  // namespace util
