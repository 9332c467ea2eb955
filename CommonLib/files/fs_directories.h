// The util directory functions: creating the directory chain of a path, checking free space
// before a file grows, cleaning, testing and deleting directories, listing file names by
// extension, comparing two paths, and switching the IMMUTABLE and NOCOW inode flags without
// failing:
//
//   util::fs_create_directories("/var/lib/app/data.db");   // makes /var/lib/app/, not data.db
//   util::fs_create_directory("/var/lib/app/cache");       // the named directory too
//   util::fs_check_free_space("/var/lib/app", bytes);      // throws when there is too little room
//
// Paths are UTF-8 (the wide forms convert with util::utf8_to_wide / util::wide_to_utf8). Most
// functions hand the path to the common library's file-access check first and hold an
// impersonation session (impersonation_session.h) while they work; each says so. Boost.Filesystem
// errors pass unchanged unless a function says otherwise. No state of their own: any thread may
// call them; existence tests followed by mkdir are not atomic (a directory made meanwhile is
// accepted).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CommonLib/text/str_t.h"
#include "CommonLib/threads/posix_file.h"

namespace util {

// ---- Creating directories ------------------------------------------------------------------

// Access check, session. Creates every missing directory among the path's prefixes that end in a
// separator (a member of `separators`), outermost first, with mode 0755 (the umask applies); the
// text after the last separator is taken as a file name and not created, so a name without a
// separator creates nothing. With `long_path_prefixes` the root of "\\server\share\", "//?/UNC/
// server/share/" and "\\?\" paths is skipped. The existing part is found from the longest prefix
// back with util::fs_path_exists (links followed), whose errors pass, e.g. "Failed to get file
// system object info: '<prefix>'" when a regular file lies in the chain; then nothing is created.
// An existing directory (EEXIST, EISDIR) is no error; any other mkdir failure raises
// posix::errno_exc_t "Failed to create directory '<prefix>'". Directories made before a failure
// stay.
void fs_create_directories(const std::wstring& path, bool long_path_prefixes, const std::wstring& separators);
// With long-path prefixes and the separators '\' and '/'.
void fs_create_directories(const std::wstring& path);
void fs_create_directories(const std::string& path);
void fs_create_directories(const std::string& path, bool long_path_prefixes, const std::string& separators);
// The directory itself too: "/" is appended unless the path ends with '/' or '\', then
// fs_create_directories. An empty path raises exc::runtime_exc_t "Empty path specified for create
// directory procedure".
void fs_create_directory(const std::string& path);
void fs_create_directory(const std::wstring& path);
// Access check. When the directory part (the text before the last '/') does not exist
// (util::fs_exists), fs_create_directories of it with "/" appended. A bare name creates nothing.
void fs_create_parent_directories(const std::wstring& path);
void fs_create_parent_directories(const std::string& path);

// ---- Free space ----------------------------------------------------------------------------

// The bytes of a folder's file system available to an unprivileged user (Boost.Filesystem
// space; its errors throw).
uint64_t fs_query_available_space(const std::string& folder);
// Where the free-space check takes its figure from; the default is fs_query_available_space.
using available_space_query_t = std::function<uint64_t(const std::string& folder)>;

// Session. Returns when the folder has room for `required` more bytes. A folder on a VMFS
// datastore (vmfs_free_space.h) is asked through the datastore's tool: too little raises
// exc::runtime_exc_t "Insufficient disk space. VMFS volume [%1]. Requested space: [%2].".
// Elsewhere `available` gives the figure: too little raises "Insufficient disk space. Folder:
// [%1]. Requested space: [%2]. Available free space: [%3].". Counts are written with "," between
// groups of three digits.
void fs_check_free_space(const std::string& folder, uint64_t required,
                         const available_space_query_t& available = fs_query_available_space);

// ---- Directories ---------------------------------------------------------------------------
// Each takes the path relative to the working directory when it is not absolute, and first
// requires a directory there (links followed): exc::runtime_exc_t "Path [%1] not found" or
// "[%1] is not a directory", with the path as given (fs_delete_directory shows the absolute
// path). The wide and str_t forms convert to UTF-8.

// Access check unless `skip_access_check`, session. Removes everything inside, ignoring entries
// that cannot be removed, and the directory itself too unless `keep_root` (util::fs_remove_tree
// with keep root). Links inside are removed, never followed.
void fs_clean_directory(const std::string& path, bool keep_root, bool skip_access_check);
void fs_clean_directory(const std::wstring& path, bool keep_root, bool skip_access_check);
void fs_clean_directory(const str_t& path, bool keep_root, bool skip_access_check);
// Session. Whether a listing of the directory yields no entry.
bool fs_is_directory_empty(const std::string& path);
bool fs_is_directory_empty(const std::wstring& path);
bool fs_is_directory_empty(const str_t& path);
// Access check, session. Removes the directory with everything in it (util::fs_remove_tree: the
// first failure ends it, "Failed to remove [%1]").
void fs_delete_directory(const std::string& path);
void fs_delete_directory(const std::wstring& path);
void fs_delete_directory(const str_t& path);

// ---- Path comparison -----------------------------------------------------------------------

// How `first` relates to `second`, by their non-empty '/'-parts (leading, doubled and trailing
// '/' do not count): 0 when first contains second (/data, /data/x), 1 when first lies inside
// second, 2 when they are the same, 3 otherwise. The two-argument forms ignore case.
int fs_compare_paths(const std::wstring& first, const std::wstring& second, bool ignore_case);
int fs_compare_paths(const std::wstring& first, const std::wstring& second);
int fs_compare_paths(const std::string& first, const std::string& second, bool ignore_case);
int fs_compare_paths(const std::string& first, const std::string& second);

// ---- Inode flags without failure -----------------------------------------------------------
// As util::fs_set_immutable_strict / util::fs_set_nocow_strict, but any failure (the path cannot
// be opened, the file system refuses the flag) is logged as a warning on the general section
// with the exception: "Unable to set IMMUTABLE file attribute" / "Unable to remove IMMUTABLE file
// attribute" / "Unable to set NOCOW file attribute" / "Unable to remove NOCOW file attribute".

void fs_set_immutable(posix::posix_file_t& file, bool on);
void fs_set_immutable(const std::string& path, bool on);
void fs_set_nocow(posix::posix_file_t& file, bool on);
void fs_set_nocow(const std::string& path, bool on);

}  // namespace util

// Session. The names (without the directory) of the regular files of the directory (links
// followed) whose names end with "." + `extension`, ignoring case, in listing order; empty when
// the directory does not exist or is none. A Boost.Filesystem error raises exc::runtime_exc_t
// "fs_get_filenames_list: filesystem error - %1".
std::vector<std::wstring> fs_get_filenames_list(const std::wstring& directory, const std::wstring& extension);
std::vector<std::wstring> fs_get_filenames_list(const std::string& directory, const std::string& extension);

// Not available on this platform: always throws std::logic_error "linux addFilesFromDir not
// implemented".
std::vector<std::wstring> addFilesFromDir(const std::wstring& directory);

// Not available on this platform: always throws exc::runtime_exc_t "wstr
// fs_get_volume_path_by_path( const wstr& path ): Not implemented in Linux".
std::wstring fs_get_volume_path_by_path(const std::wstring& path);
