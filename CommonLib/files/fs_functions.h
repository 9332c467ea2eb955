// The util file-system functions that look at or change files: existence tests, the short stat
// record, device ids, free space and sizes, removal of files, links and whole trees, rename,
// copy, symbolic links, empty files, the temporary directory and the inode flags IMMUTABLE and
// NOCOW:
//
//   if (util::fs_exists(path)) {
//       util::fs_delete_file(path);
//   }
//   util::fs_copy_file(source, target, true);   // replaces target, keeps the source's mode bits
//   util::fs_remove_tree(folder);               // links inside are removed, never followed
//
// Paths are UTF-8 (the wide forms convert with util::wide_to_utf8). Most functions first hand
// each path to the common library's file-access check (CCommonLibCtx::CheckFileAccessPermissions;
// a refusal propagates and nothing else happens) and hold an impersonation session
// (impersonation_session.h) while they work; each says so. Boost.Filesystem errors pass
// unchanged. No state of their own: any thread may call them; test-then-act pairs are not atomic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "CommonLib/threads/posix_file.h"

namespace util {

// The short stat record of a path (lstat: a link is described itself). All fields start 0/false.
struct file_short_stat_t {
    int64_t size = 0;  // st_size in bytes
    bool is_file = false;
    bool is_dir = false;
    bool is_symlink = false;
    // Set to true when the object is no regular file, directory or link; otherwise left alone.
    bool is_other = false;
    bool is_char_device = false;
    bool is_block_device = false;
    bool is_fifo = false;
    bool is_socket = false;
};

// Inode flag bits of FS_IOC_GETFLAGS / FS_IOC_SETFLAGS.
constexpr uint32_t kInodeFlagImmutable = 0x10;
constexpr uint32_t kInodeFlagNoCow = 0x800000;

// ---- Existence and status ------------------------------------------------------------------

// Access check, session. Whether the object exists, links followed: a missing object or link
// target gives false (ENOTDIR too); other errors throw boost::filesystem::filesystem_error.
bool fs_exists(const std::string& path);
// The access check takes the wide path; the status is taken of its UTF-8 form.
bool fs_exists(const std::wstring& path);
// Access check. stat (links followed): true on success, false for ENOENT; any other errno
// raises posix::errno_exc_t "Failed to get file system object info: '<path>'". The wide form
// checks its wide path, then calls the narrow form.
bool fs_path_exists(const std::string& path);
bool fs_path_exists(const std::wstring& path);
// As fs_path_exists with lstat: a dangling link exists.
bool fs_lexists(const std::string& path);
// Access check, then fs_exists of the directory part of fs_split_path; a path without '/' has
// the directory "" and gives false.
bool fs_parent_exists(const std::string& path);
bool fs_parent_exists(const std::wstring& path);
// lstat: ENOENT gives false with `record` untouched; any other errno raises posix::errno_exc_t
// "Failed to perform [stat] operation on the file '<path>'"; otherwise fills `record`, true.
bool fs_lstat(const std::string& path, file_short_stat_t& record);
// Access check, session, then fs_lstat. A null record raises exc::runtime_exc_t
// "util::fs_short_stat(): Incorrect parameter <file_short_stat_t* _stat == nullptr> was given".
bool fs_short_stat(const std::string& path, file_short_stat_t* record);
bool fs_short_stat(const std::wstring& path, file_short_stat_t* record);
// The low 32 bits of st_dev (stat, links followed); any errno, ENOENT included, raises
// posix::errno_exc_t "Problem with getting statistics on file: '<path>'".
uint32_t fs_get_device_id(const std::string& path);
uint32_t fs_get_device_id(const std::wstring& path);
// fs_get_device_id of both (first, then second) compared.
bool fs_is_same_device(const std::string& first, const std::string& second);
bool fs_is_same_device(const std::wstring& first, const std::wstring& second);
// Session. The bytes available to an unprivileged user on the file system of
// util::get_directory_part(path).
uint64_t fs_get_available_space(const std::string& path);
// Access check, session. The size of a regular file (links followed).
uint64_t fs_get_file_size(const std::string& path);
// Access check, session; nothing else.
void fs_check_access(const std::wstring& path);
// Whether the buffer is longer than 10 bytes and bytes 3 to 10 read "NTFS    ".
bool fs_is_ntfs_boot_sector(const void* data, size_t size);
// Bytes 3 to 10 as an unsigned 64-bit little-endian value; 0 for 10 bytes or fewer.
uint64_t fs_get_boot_sector_oem_id(const void* data, size_t size);

// ---- Changes -------------------------------------------------------------------------------

// Removes a file, a link (not its target) or an empty directory; a missing path is no error.
void fs_remove(const std::string& path);
// Access check, session, then fs_remove.
void fs_delete_file(const std::string& path);
void fs_delete_file(const std::wstring& path);
// Access check (target, then source), session. POSIX rename: an existing target file is
// replaced; no move across file systems.
void fs_file_rename(const std::string& source, const std::string& target);
void fs_file_rename(const std::wstring& source, const std::wstring& target);
// Access check (source, then target), sessions. An existing target (links followed) raises
// exc::runtime_exc_t "Destination file already exists" without `overwrite`, and is removed
// first with it (a link at the target is removed, not its target). Then the contents of the
// source (links followed) go to a new target with the source's permission bits; owner and
// times are not copied.
void fs_copy_file(const std::string& source, const std::string& target, bool overwrite);
void fs_copy_file(const std::wstring& source, const std::wstring& target, bool overwrite);
// Access check (link, then target). symlink(target, link); a failure raises posix::errno_exc_t
// "Failed to create symbolic link."; returns true.
bool fs_create_symlink(const std::string& link, const std::string& target);
// Access check. Unlinks the path when fs_lexists (any non-directory); a failing unlink raises
// exc::runtime_exc_t "Failed to remove symlink", a missing path "Failed to remove symlink:
// Symlink does not found by path '<path>'".
void fs_remove_symlink(const std::string& path);
// Access check. Creates the file (or cuts an existing one) to size 0 and closes it.
void fs_create_empty_file(const std::string& path);
void fs_create_empty_file(const std::wstring& path);
// The file opened read-write, created when absent (posix::posix_file_t::CreateOrOpen).
posix::posix_file_ptr_t fs_open_file(const std::wstring& path);
// Removes the directory and everything in it without following links: a link to a directory is
// removed, not its target. The first failure ends the walk with the line "Failed to remove
// [<entry>]" added; what was removed stays removed.
void fs_remove_tree(const std::string& path);
// As above, but failures of entries and sub-trees are ignored and the walk goes on, and the
// directory itself is kept when `keep_root`. A failure to list `path` itself still throws.
void fs_remove_tree(const std::string& path, bool keep_root);
// Reads the inode flags of the open file, clears `clear`, sets `set` and writes them back
// (also when unchanged). Failures raise posix::errno_exc_t "POSIX: Failed to get file flags.
// File: [%1]." / "POSIX: Failed to set file flags. File: [%1].".
void fs_change_file_flags(posix::posix_file_t& file, uint32_t set, uint32_t clear);
// Sets or clears IMMUTABLE / NOCOW. The path forms open the path read-write first.
void fs_set_immutable_strict(posix::posix_file_t& file, bool on);
void fs_set_immutable_strict(const std::string& path, bool on);
void fs_set_nocow_strict(posix::posix_file_t& file, bool on);
void fs_set_nocow_strict(const std::string& path, bool on);
// $TMPDIR when set and not empty, else "/tmp", with a final '/' added when missing.
std::wstring fs_get_temp_dir();

}  // namespace util
