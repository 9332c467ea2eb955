// CPathUtils: static helpers on narrow (UTF-8) POSIX paths. No path is normalised and '/' is
// the only separator. Every operation that fails adds one context line naming "CPathUtils"
// and its operation to the exception and rethrows it:
//
//   if (CPathUtils::IsDirectory("/home/alice")) { ... }
//
// The operations keep no state; any thread may call them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CommonLib/files/file_type.h"

class CPathUtils {
public:
    // ---- Path text -----------------------------------------------------------------------

    // The text before the last '/' (a trailing '/' counts: "a/b/" gives "a/b"). When the only
    // '/' is the first character: "/", or "" with `empty_when_none`; without any '/': ".", or
    // "" with `empty_when_none`. Never fails.
    static std::string GetParentPath(const std::string& path, bool empty_when_none);
    // The text after the last '/'; the whole path without '/'; "" when it ends with '/'. Never
    // fails.
    static std::string GetFileName(const std::string& path);

    // ---- Look-ups ------------------------------------------------------------------------

    // The type of the path itself (lstat: a link is not followed). A path that cannot be
    // examined, also a missing one, raises posix::errno_exc_t "lstat failed. Path: [%1]" with
    // errno, with the trace lines "Can't get info for file [%1]." and
    // "CPathUtils: Failed to get type of [%1]." added.
    static EFileType GetFileType(const std::string& path);
    // GetFileType(path) is a directory; a link to a directory is none. Fails as GetFileType.
    static bool IsDirectory(const std::string& path);
    // GetFileType(path) is a regular file / a symbolic link. Fail as GetFileType.
    static bool IsRegularFile(const std::string& path);
    static bool IsSymbolicLink(const std::string& path);
    // Whether the path itself exists (lstat: a dangling link exists). The path first goes to
    // the common-library context's file-access check, whose refusal passes through. ENOENT
    // gives false; any other errno (ENOTDIR for "file/child", EACCES, ...) raises
    // posix::errno_exc_t of it. An empty path raises exc::runtime_exc_t "Path is not set.".
    // Context line: "CPathUtils: Failed to check whether [%1] exists." (trace).
    static bool Exists(const std::string& path);

    // ---- Changes -------------------------------------------------------------------------
    // Logging goes to the general section.

    // Creates the directory with exactly `mode` (chmod after mkdir, so the umask does not
    // narrow it) and, with `parents`, every missing parent first, outermost first, each with
    // `mode`. A path that already exists (as anything, a dangling link included) is left as it
    // is; a concurrent mkdir (EEXIST) is accepted. Each directory this call's own mkdir made is
    // appended to `created`, outermost first. A mode with 0002 logs "Create directory with
    // permission allow to write for other." (verbose) at every level visited. When the
    // set-user-id, set-group-id or sticky bit cannot be set, the failure is logged as a
    // warning and the mode set without those bits. Failures: "Path is not set." for an empty
    // path, posix::errno_exc_t "Unable to create directory [%1]." for mkdir; every level adds
    // the trace line "CPathUtils: Failed to create directory (path = [%1], parents = [%2],
    // mode = [%3])." (mode in octal without prefix). Nothing made before a failure is removed.
    static void CreateDirectory(const std::string& path, bool parents, uint32_t mode,
                                std::vector<std::string>& created);
    // The same with mode 0755 and/or without a created list; the one-argument form also
    // without parents.
    static void CreateDirectory(const std::string& path, bool parents, uint32_t mode);
    static void CreateDirectory(const std::string& path, bool parents, std::vector<std::string>& created);
    static void CreateDirectory(const std::string& path, bool parents);
    static void CreateDirectory(const std::string& path);

    // chmod(path, mode), links followed. "Path is not set." for an empty path, an errno as
    // posix::errno_exc_t. Context line: "CPathUtils: Failed to do chmod [%1] for file [%2]."
    // (trace; mode in octal without prefix).
    static void Chmod(const std::string& path, uint32_t mode);
};
