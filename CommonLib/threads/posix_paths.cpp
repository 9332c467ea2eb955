#include "CommonLib/threads/posix_paths.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <vector>

#include "CommonLib/errors/errno_guard.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/retried_calls.h"
#include "CommonLib/text/text_encoding.h"
#include "CommonLib/threads/errno_exc.h"

namespace posix {
namespace {

constexpr size_t kRealPathBuffer = 4097;
constexpr size_t kFirstLinkBuffer = 256;
constexpr int kLinkAttempts = 8;

void lstat_path(const std::string& path, struct stat& record) {
    if (retry_lstat(path.c_str(), &record) != 0) {
        const int error = errno;
        throw errno_exc_t("stat64(%1) has failed.", path, error);
    }
}

}  // namespace

std::string get_real_path(const std::string& path) {
    char buffer[kRealPathBuffer] = {};
    if (::realpath(path.c_str(), buffer) == nullptr) {
        const int error = errno;
        throw errno_exc_t("realpath(%1) has failed.", path, error);
    }
    return buffer;
}

void stat_path(const std::string& path, struct stat& record) {
    if (retry_stat(path.c_str(), &record) != 0) {
        const int error = errno;
        throw errno_exc_t("stat64(%1) has failed.", path, error);
    }
}

uid_t get_owner_uid(const std::string& path) {
    struct stat record {};
    stat_path(path, record);
    return record.st_uid;
}

gid_t get_owner_gid(const std::string& path) {
    struct stat record {};
    stat_path(path, record);
    return record.st_gid;
}

mode_t get_file_mode(const std::string& path) {
    struct stat record {};
    stat_path(path, record);
    return record.st_mode & 07777;
}

void get_link_status(const std::string& path, bool& is_link, uid_t& uid, gid_t& gid) {
    struct stat record {};
    lstat_path(path, record);
    is_link = (record.st_mode & S_IFMT) == S_IFLNK;
    uid = record.st_uid;
    gid = record.st_gid;
}

mode_t get_link_type(const std::string& path) {
    struct stat record {};
    lstat_path(path, record);
    const mode_t type = record.st_mode & S_IFMT;
    return type == S_IFLNK ? (type | 1) : type;
}

void set_file_owner(const std::string& path, uid_t uid, gid_t gid) {
    if (::lchown(path.c_str(), uid, gid) != 0) {
        const int error = errno;
        throw errno_exc_t("chown(%1) has failed.", path, error);
    }
}

void set_file_mode(const std::string& path, mode_t mode) {
    if (::chmod(path.c_str(), mode) != 0) {
        const int error = errno;
        throw errno_exc_t("chmod(%1) has failed.", path, error);
    }
}

void truncate_fd(int fd, uint64_t size) {
    if (retry_ftruncate(fd, static_cast<off_t>(size)) != 0) {
        const int error = errno;
        throw errno_exc_t("ftruncate64() has failed.", error);
    }
}

std::string read_link(const std::string& link) {
    size_t size = kFirstLinkBuffer;
    for (int attempt = 0; attempt < kLinkAttempts; ++attempt, size *= 2) {
        std::vector<char> buffer(size, '\0');
        const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (length < 0) {
            const int error = errno;
            throw errno_exc_t("readlink(%1) has failed.", link, error);
        }
        if (static_cast<size_t>(length) < size) {
            return std::string(buffer.data(), static_cast<size_t>(length));
        }
    }
    throw exc::runtime_exc_t("Unable to get symbolic link target path. Link: [%1].", link);
}

util::str_t read_link(const util::str_t& link) {
    return util::str_t(read_link(link.GetUtf8()));
}

std::wstring read_link(const std::wstring& link) {
    return util::utf8_to_wide(read_link(util::wide_to_utf8(link)));
}

std::string get_link_real_path(const std::string& link) {
    try {
        return get_real_path(link);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Unable to get symbolic link real path, Link: [%1].", link, e);
    }
}

util::str_t get_link_real_path(const util::str_t& link) {
    return util::str_t(get_link_real_path(link.GetUtf8()));
}

std::wstring get_link_real_path(const std::wstring& link) {
    return util::utf8_to_wide(get_link_real_path(util::wide_to_utf8(link)));
}

}  // namespace posix
