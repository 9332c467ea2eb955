// CPathUtils: static helpers on narrow (UTF-8) POSIX paths. No path is normalised ("." and
// ".." components, repeated and trailing '/' stay as they are) and '/' is the only separator
// ('\' is an ordinary character). Every operation that fails adds one context line naming
// "CPathUtils" and its operation to the exception and rethrows it, keeping its class:
//
//   if (CPathUtils::IsDirectory("/home/alice")) { ... }
//   const std::string log = CPathUtils::Join(std::string("/var/log"), "/x.log");   // "/var/log/x.log"
//   CPathUtils::SplitPath("");   // "Path is empty." + "--tr:CPathUtils: Failed to split path []."
//
// Wide (32-bit wchar_t) overloads behave exactly like the narrow ones on wide characters.
// The operations keep no state; any thread may call them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "CommonLib/files/file_type.h"

class CPathUtils {
public:
    // ---- Path text -----------------------------------------------------------------------

    // Appends `part` to `path` with one '/' between. An empty path becomes the part as given;
    // an empty part changes nothing. One leading "/" or "./" of the part is skipped (only one:
    // "//x" keeps "/x"; "." alone stays "."); when nothing is left ("/", "./") the path stays as
    // it is. Otherwise '/' is added unless the path ends with one, then the rest of the part:
    // ("a", "b") "a/b", ("a/", "/b") "a/b", ("a", "../b") "a/../b", ("a", ".") "a/.".
    // Never fails.
    static void Join(std::string& path, const std::string& part);
    static void Join(std::wstring& path, const std::wstring& part);
    // The joined copy. (A modifiable path argument picks the in/out form above.)
    static std::string Join(const std::string& path, const std::string& part);
    static std::wstring Join(const std::wstring& path, const std::wstring& part);

    // An empty path becomes "/"; otherwise '/' is appended unless it is the last character.
    static void AppendSeparator(std::string& path);
    static void AppendSeparator(std::wstring& path);
    // '/'.
    static char GetSeparator() { return '/'; }
    // The working directory (getcwd into 4096 bytes). A failure raises posix::errno_exc_t with
    // the message line "CPathUtils: Unable to get current working directory.".
    static std::string GetCurrentDirectory();
    // Whether the first character is not '/'. An empty path raises exc::runtime_exc_t "Path is
    // empty." with the trace line "CPathUtils: Failed to check path [%1] relativity.".
    static bool IsRelative(const std::string& path);
    // The text after the last '/': the whole path without one, "" when it ends with '/'.
    static std::string GetFileName(const std::string& path);

    // The text before the last '/' (a trailing '/' counts: "a/b/" gives "a/b"). When the only
    // '/' is the first character: "/", or "" with `empty_when_none`; without any '/': ".", or
    // "" with `empty_when_none`. Never fails.
    static std::string GetParentPath(const std::string& path, bool empty_when_none);
    // (text before the last '/', text after it); ("", path) without a '/', and ("", "x") for
    // "/x". Never fails.
    static std::pair<std::string, std::string> SplitFileName(const std::string& path);
    // The components between '/' characters, empty ones kept ("/a//b" gives "", "a", "", "b";
    // "/" gives one ""), a trailing '/' adding none. An empty path raises exc::runtime_exc_t
    // "Path is empty." with the trace line "CPathUtils: Failed to split path [%1].".
    static std::vector<std::string> SplitPath(const std::string& path);
    // `entry` moved from below `source_root` to below `target_root`: the target root followed
    // by the entry's text after the source root's length, no separator added or removed
    // (("/s", "/t", "/s/a/b") gives "/t/a/b", ("/s/", "/t", "/s/a") gives "/ta"). The entry
    // equal to the source root gives the target root. An entry that does not start with the
    // source root, compared without case, raises exc::runtime_exc_t "Unexpected src entry
    // path: [%1]. Src root path: [%2]; Tgt root path: [%3]." (no context line).
    static std::string MirrorPath(const std::string& source_root, const std::string& target_root,
                                  const std::string& entry);
    // Strict ordering of entries by their `name` text: false for the same object; otherwise
    // strcmp of the names, each with one leading '*' skipped, is below 0.
    template <typename E>
    static bool LessByName(const E& a, const E& b) {
        if (&a == &b) {
            return false;
        }
        return std::strcmp(SkipStar(a.name.c_str()), SkipStar(b.name.c_str())) < 0;
    }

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

private:
    static const char* SkipStar(const char* name) { return name[0] == '*' ? name + 1 : name; }
};
