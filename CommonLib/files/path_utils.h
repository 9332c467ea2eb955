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

#include <boost/filesystem/operations.hpp>

#include "CommonLib/files/file_type.h"

class CFileInfo;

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
    // For a symbolic link the absolute canonical path of its final target (realpath; an errno
    // as posix::errno_exc_t), otherwise the path unchanged: a link only among the parent
    // directories, or "..", stays as given. "Path is not set." for an empty path. Context line:
    // "CPathUtils: Failed to read real path for [%1]." (trace).
    static std::string GetRealPath(const std::string& path);
    // For a symbolic link its target text as stored, one level; otherwise the path unchanged.
    // "Path is not set." for an empty path. Context line: "CPathUtils: Failed to read link
    // [%1]." (message).
    static std::string ReadLink(const std::string& path);
    // The path with every link met on the way, component by component from the root, replaced
    // by its target: an absolute target replaces what came before, a relative one is joined to
    // the directory that holds the link ("/a/l/f" with l -> "../b" gives "/a/../b/f"). Each
    // component is resolved once and ".." stays as text. A leading path that does not exist
    // fails (ReadLink's type test). Context line: "CPathUtils: Failed to read link [%1]
    // recursive." (message).
    static std::string ReadLinkRecursive(const std::string& path);
    // The first of `directories` + `command` (plain concatenation: the directories end with
    // '/') that exists, links followed (util::fs_path_exists; a failing test counts as
    // missing). None: exc::runtime_exc_t "Failed to find command [%1] full path.", without a
    // context line. The short form searches "/usr/bin/", "/bin/", "/usr/local/bin/".
    static std::string FindCommand(const std::string& command, const std::vector<std::string>& directories);
    static std::string FindCommand(const std::string& command);
    // Whether a listing of the directory yields no entry. Boost.Filesystem's error passes
    // unchanged when it cannot be listed.
    static bool IsDirectoryEmpty(const std::string& path);
    // CFileInfo of the path with its extended attributes.
    static CFileInfo GetFileInfo(const std::string& path);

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
    // chown(path, uid, gid), links followed. "Path is not set." for an empty path; an errno as
    // posix::errno_exc_t "Failed to change owner for directory: %1.". Context line:
    // "CPathUtils: Failed to change owner UID on [%1] and GID on [%2] for file [%3]." (trace).
    static void Chown(const std::string& path, uint32_t uid, uint32_t gid);
    // The same by names: "User name is empty.", "Group name is empty."; the group is looked up
    // first, then the user (posix::CGroupInfo, posix::CUserInfo, their failures as they are).
    // Context line: "CPathUtils: Failed to change owner on [%1] and group on [%2] for file
    // [%3]." (trace).
    static void Chown(const std::string& path, const std::string& user, const std::string& group);
    // link(target, link) / symlink(target, link); a relative symbolic-link target is stored as
    // given. "Link filename is empty." and then "Link target path is empty." come first; an
    // errno as posix::errno_exc_t. Context lines: "CPathUtils: Failed to create hard link [%1]
    // with target [%2]." / "CPathUtils: Failed to create symbolic link [%1] with target [%2]."
    // (trace).
    static void CreateHardLink(const std::string& link, const std::string& target);
    static void CreateSymbolicLink(const std::string& link, const std::string& target);
    // rename(source, target), never onto an existing target: "Source path is not exist.",
    // "Target path currently exist."; an errno (EXDEV across file systems) as posix::errno_exc_t.
    // Equal texts do nothing, not even the checks. Context line: "CPathUtils: Failed to rename
    // file from [%1] to [%2]." (message).
    static void Rename(const std::string& source, const std::string& target);
    // Removes one file, link or empty directory, or with `recursive` the whole tree (links are
    // removed, never followed). A missing path is no error. "Path is not set." for an empty
    // path. Context line: "CPathUtils: Failed to delete file or directory [%1]." (message).
    static void Delete(const std::string& path, bool recursive);
    // The entries of the directory (the directory path with the name appended), breadth first
    // with `recursive`; links to directories are listed, never entered. A directory that cannot
    // be listed, or an entry whose type cannot be read, ends the work on that directory with the
    // warning "CPathUtils: Failed to enumerate directory: [%1]." and the exception; what was
    // listed stays and the next directory is taken. So a missing directory gives an empty list.
    // Other failures get the trace line "CPathUtils: Failed to list files in directory [%1].".
    static std::vector<std::string> ListDirectory(const std::string& directory, bool recursive);
    // Copies the contents (links followed) to the target, which gets the source's permission
    // bits but not its owner or times. Equal texts do nothing. "Source path is directory."; an
    // existing target without `overwrite` "Target path already exist."; with `create_parents`
    // the target's parent chain is made first (mode 0755). Context line: "CPathUtils: Failed to
    // copy file from [%1] to [%2]." (trace).
    static void CopyFile(const std::string& source, const std::string& target, bool overwrite,
                         bool create_parents);
    // Copies the tree below the source directory (links followed: a link to a directory becomes
    // a directory) into the target; directories get mode 0755, files their source's permission
    // bits. Without `recursive` the sub-directories are made empty. Equal texts do nothing.
    // "Source path is not directory." (also for a link to one); an existing target without
    // `overwrite` "Target path already exist.". A failure inside one directory (a file that
    // cannot be copied) ends the work on that directory with the warning "CPathUtils: Failed to
    // enumerate directory: [%1]." and the copy goes on with the next. A directory reached again
    // through a link to one of its ancestors is made there empty, not entered again. Context line:
    // "CPathUtils: Failed to copy directory from [%1] to [%2]." (trace).
    static void CopyDirectory(const std::string& source, const std::string& target, bool overwrite,
                              bool recursive);
    // Steps a running listing to its next entry. An error EACCES or ENOENT ends it: logged as a
    // warning, the listing set to its end. Other errors propagate.
    static void AdvanceListing(boost::filesystem::directory_iterator& listing);

private:
    static const char* SkipStar(const char* name) { return name[0] == '*' ? name + 1 : name; }
};
