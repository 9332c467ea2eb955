#include "CommonLib/files/fs_functions.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <boost/filesystem.hpp>

#include "CommonLib/config/common_lib_ctx.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/fs_path_text.h"
#include "CommonLib/files/impersonation_session.h"
#include "CommonLib/text/str_t.h"
#include "CommonLib/text/text_encoding.h"
#include "CommonLib/threads/errno_exc.h"

namespace util {
namespace {

namespace bfs = boost::filesystem;

void check_access(const std::string& path) {
    CCommonLibCtx::Instance()->CheckFileAccessPermissions(str_t(path));
}

void check_access(const std::wstring& path) {
    CCommonLibCtx::Instance()->CheckFileAccessPermissions(str_t(path));
}

// stat or lstat: true on success, false for ENOENT, otherwise the errno error with `message`.
bool probe(int (*call)(const char*, struct stat*), const std::string& path, const std::string& message) {
    struct stat record {};
    if (call(path.c_str(), &record) == 0) {
        return true;
    }
    const int error = errno;
    if (error == ENOENT) {
        return false;
    }
    throw posix::errno_exc_t(message, error);
}

std::string object_info_message(const std::string& path) {
    return "Failed to get file system object info: '" + path + "'";
}

void remove_entries(const std::string& path, bool ignore_failures) {
    for (bfs::directory_iterator it(path), end; it != end; ++it) {
        const std::string entry = it->path().string();
        try {
            // The entry's own type: a link to a directory is removed like a file.
            if (bfs::is_directory(it->symlink_status())) {
                if (ignore_failures) {
                    fs_remove_tree(entry, false);
                } else {
                    fs_remove_tree(entry);
                }
            } else {
                fs_remove(entry);
            }
        } catch (const std::exception& e) {
            if (!ignore_failures) {
                exc::rethrow_with_message("Failed to remove [%1]", entry, e);
            }
        }
    }
}

void set_flag(posix::posix_file_t& file, uint32_t flag, bool on) {
    fs_change_file_flags(file, on ? flag : 0, on ? 0 : flag);
}

void set_flag(const std::string& path, uint32_t flag, bool on) {
    // Read-only: the flag ioctl needs no write access, and an immutable file cannot be opened for
    // writing, so a read-write open could set IMMUTABLE but never clear it.
    const posix::posix_file_ptr_t file = posix::posix_file_t::OpenForRead(path);
    set_flag(*file, flag, on);
    file->close();
}

}  // namespace

// ---- Existence and status ------------------------------------------------------------------

bool fs_exists(const std::string& path) {
    check_access(path);
    const auto session = create_impersonation_session();
    // The throwing form reports a missing object (ENOENT, ENOTDIR) as a status, other errors as
    // an exception.
    return bfs::exists(bfs::status(path));
}

bool fs_exists(const std::wstring& path) {
    check_access(path);
    const auto session = create_impersonation_session();
    return bfs::exists(bfs::status(wide_to_utf8(path)));
}

bool fs_path_exists(const std::string& path) {
    check_access(path);
    return probe(&::stat, path, object_info_message(path));
}

bool fs_path_exists(const std::wstring& path) {
    check_access(path);
    return fs_path_exists(wide_to_utf8(path));
}

bool fs_lexists(const std::string& path) {
    check_access(path);
    return probe(&::lstat, path, object_info_message(path));
}

bool fs_parent_exists(const std::string& path) {
    check_access(path);
    std::string directory;
    std::string name;
    fs_split_path(path, directory, name);
    return fs_exists(directory);
}

bool fs_parent_exists(const std::wstring& path) {
    return fs_parent_exists(wide_to_utf8(path));
}

bool fs_lstat(const std::string& path, file_short_stat_t& record) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        const int error = errno;
        if (error == ENOENT) {
            return false;
        }
        throw posix::errno_exc_t("Failed to perform [stat] operation on the file '%1'", path, error);
    }
    record.size = static_cast<int64_t>(st.st_size);
    record.is_file = S_ISREG(st.st_mode);
    record.is_dir = S_ISDIR(st.st_mode);
    record.is_symlink = S_ISLNK(st.st_mode);
    if (!record.is_file && !record.is_dir && !record.is_symlink) {
        record.is_other = true;
    }
    record.is_char_device = S_ISCHR(st.st_mode);
    record.is_block_device = S_ISBLK(st.st_mode);
    record.is_fifo = S_ISFIFO(st.st_mode);
    record.is_socket = S_ISSOCK(st.st_mode);
    return true;
}

bool fs_short_stat(const std::string& path, file_short_stat_t* record) {
    check_access(path);
    const auto session = create_impersonation_session();
    if (record == nullptr) {
        throw exc::runtime_exc_t(std::string(
            "util::fs_short_stat(): Incorrect parameter <file_short_stat_t* _stat == nullptr> was given"));
    }
    return fs_lstat(path, *record);
}

bool fs_short_stat(const std::wstring& path, file_short_stat_t* record) {
    check_access(path);
    const auto session = create_impersonation_session();
    if (record == nullptr) {
        throw exc::runtime_exc_t(std::string(
            "util::fs_short_stat(): Incorrect parameter <file_short_stat_t* _stat == nullptr> was given"));
    }
    return fs_lstat(wide_to_utf8(path), *record);
}

uint32_t fs_get_device_id(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        throw posix::errno_exc_t("Problem with getting statistics on file: '" + path + "'", error);
    }
    return static_cast<uint32_t>(st.st_dev);
}

uint32_t fs_get_device_id(const std::wstring& path) {
    return fs_get_device_id(wide_to_utf8(path));
}

bool fs_is_same_device(const std::string& first, const std::string& second) {
    const uint32_t a = fs_get_device_id(first);
    return a == fs_get_device_id(second);
}

bool fs_is_same_device(const std::wstring& first, const std::wstring& second) {
    const uint32_t a = fs_get_device_id(first);
    return a == fs_get_device_id(second);
}

uint64_t fs_get_available_space(const std::string& path) {
    const auto session = create_impersonation_session();
    return bfs::space(get_directory_part(path)).available;
}

uint64_t fs_get_file_size(const std::string& path) {
    check_access(path);
    const auto session = create_impersonation_session();
    return bfs::file_size(path);
}

void fs_check_access(const std::wstring& path) {
    check_access(path);
    const auto session = create_impersonation_session();
}

bool fs_is_ntfs_boot_sector(const void* data, size_t size) {
    return size > 10 && std::memcmp(static_cast<const char*>(data) + 3, "NTFS    ", 8) == 0;
}

uint64_t fs_get_boot_sector_oem_id(const void* data, size_t size) {
    if (size <= 10) {
        return 0;
    }
    const auto* bytes = static_cast<const unsigned char*>(data) + 3;
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

// ---- Changes -------------------------------------------------------------------------------

void fs_remove(const std::string& path) {
    bfs::remove(path);
}

void fs_delete_file(const std::string& path) {
    check_access(path);
    const auto session = create_impersonation_session();
    fs_remove(path);
}

void fs_delete_file(const std::wstring& path) {
    fs_delete_file(wide_to_utf8(path));
}

void fs_file_rename(const std::string& source, const std::string& target) {
    check_access(target);
    check_access(source);
    const auto session = create_impersonation_session();
    bfs::rename(source, target);
}

void fs_file_rename(const std::wstring& source, const std::wstring& target) {
    fs_file_rename(wide_to_utf8(source), wide_to_utf8(target));
}

void fs_copy_file(const std::string& source, const std::string& target, bool overwrite) {
    check_access(source);
    check_access(target);
    const auto source_session = create_impersonation_session();
    const auto target_session = create_impersonation_session();
    if (bfs::exists(bfs::status(target))) {
        if (!overwrite) {
            throw exc::runtime_exc_t(std::string("Destination file already exists"));
        }
        fs_remove(target);
    }
    bfs::copy_file(source, target);
}

void fs_copy_file(const std::wstring& source, const std::wstring& target, bool overwrite) {
    fs_copy_file(wide_to_utf8(source), wide_to_utf8(target), overwrite);
}

bool fs_create_symlink(const std::string& link, const std::string& target) {
    check_access(link);
    check_access(target);
    if (::symlink(target.c_str(), link.c_str()) != 0) {
        throw posix::errno_exc_t("Failed to create symbolic link.", errno);
    }
    return true;
}

void fs_remove_symlink(const std::string& path) {
    check_access(path);
    if (!fs_lexists(path)) {
        throw exc::runtime_exc_t("Failed to remove symlink: Symlink does not found by path '" + path + "'");
    }
    if (::unlink(path.c_str()) != 0) {
        throw exc::runtime_exc_t(std::string("Failed to remove symlink"));
    }
}

void fs_create_empty_file(const std::string& path) {
    check_access(path);
    posix::posix_file_t::Create(path, 0, true)->close();
}

void fs_create_empty_file(const std::wstring& path) {
    check_access(path);
    fs_create_empty_file(wide_to_utf8(path));
}

posix::posix_file_ptr_t fs_open_file(const std::wstring& path) {
    return posix::posix_file_t::CreateOrOpen(wide_to_utf8(path));
}

void fs_remove_tree(const std::string& path) {
    remove_entries(path, false);
    fs_remove(path);
}

void fs_remove_tree(const std::string& path, bool keep_root) {
    remove_entries(path, true);
    if (!keep_root) {
        try {
            fs_remove(path);
        } catch (const std::exception&) {
            // Best effort: an entry that could not go keeps the directory.
        }
    }
}

void fs_change_file_flags(posix::posix_file_t& file, uint32_t set, uint32_t clear) {
    // The kernel reads and writes a 32-bit word, whatever the ioctl's declared type.
    uint32_t flags = 0;
    if (::ioctl(file.get_fd(), FS_IOC_GETFLAGS, &flags) != 0) {
        const int error = errno;
        throw posix::errno_exc_t("POSIX: Failed to get file flags. File: [%1].", file.get_path(), error);
    }
    flags = (flags & ~clear) | set;
    if (::ioctl(file.get_fd(), FS_IOC_SETFLAGS, &flags) != 0) {
        const int error = errno;
        throw posix::errno_exc_t("POSIX: Failed to set file flags. File: [%1].", file.get_path(), error);
    }
}

void fs_set_immutable_strict(posix::posix_file_t& file, bool on) {
    set_flag(file, kInodeFlagImmutable, on);
}

void fs_set_immutable_strict(const std::string& path, bool on) {
    set_flag(path, kInodeFlagImmutable, on);
}

void fs_set_nocow_strict(posix::posix_file_t& file, bool on) {
    set_flag(file, kInodeFlagNoCow, on);
}

void fs_set_nocow_strict(const std::string& path, bool on) {
    set_flag(path, kInodeFlagNoCow, on);
}

std::wstring fs_get_temp_dir() {
    const char* value = std::getenv("TMPDIR");
    std::string dir = value != nullptr && *value != '\0' ? value : "/tmp";
    if (dir.back() != '/') {
        dir += '/';
    }
    return utf8_to_wide(dir);
}

}  // namespace util
