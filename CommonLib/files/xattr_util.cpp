#include "CommonLib/files/xattr_util.h"

#include <sys/xattr.h>

#include <cerrno>
#include <exception>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/files/retried_calls.h"
#include "CommonLib/logging/predefined_sections.h"
#include "CommonLib/threads/errno_exc.h"

namespace {

const char* const kClassName = "CXAttrUtil";

const char* flag_text(bool follow) {
    return follow ? "true" : "false";
}

// Missing attributes and missing support read as empty.
bool reads_as_empty(int code) {
    return code == EOPNOTSUPP || code == ENODATA;
}

ssize_t get_value(const std::string& path, const std::string& name, void* buffer, size_t size, bool follow) {
    return follow ? posix::retry_getxattr(path.c_str(), name.c_str(), buffer, size)
                  : posix::retry_lgetxattr(path.c_str(), name.c_str(), buffer, size);
}

ssize_t list_names(const std::string& path, char* buffer, size_t size, bool follow) {
    return follow ? posix::retry_listxattr(path.c_str(), buffer, size)
                  : posix::retry_llistxattr(path.c_str(), buffer, size);
}

}  // namespace

void CXAttrUtil::SetValue(const std::string& path, const std::string& name, const std::vector<uint8_t>& value,
                          bool follow) {
    try {
        const int result = follow ? ::setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0)
                                  : ::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0);
        if (result != 0) {
            throw posix::errno_exc_t("Failed to set xattr [%1] value.", name, errno);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to set value of xattr [%2] for [%3] (follow link: [%4].",
                                kClassName, name, path, flag_text(follow), e);
    }
}

void CXAttrUtil::Remove(const std::string& path, const std::string& name, bool follow) {
    try {
        const int result =
            follow ? ::removexattr(path.c_str(), name.c_str()) : ::lremovexattr(path.c_str(), name.c_str());
        if (result != 0) {
            throw posix::errno_exc_t("Failed to remove xattr [%1].", name, errno);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to remove xattr [%2] for [%3] (follow link: [%4].", kClassName,
                                name, path, flag_text(follow), e);
    }
}

std::vector<uint8_t> CXAttrUtil::GetValue(const std::string& path, const std::string& name, bool follow) {
    try {
        const ssize_t size = get_value(path, name, nullptr, 0, follow);
        if (size < 0) {
            const int code = errno;
            if (reads_as_empty(code)) {
                return {};
            }
            logging::cli_section().error("Retrieving xattr [%1] from file [%2] failed with errno %3.", name,
                                         path, code);
            throw posix::errno_exc_t("Failed to get size of xattr [%1] value buffer.", name, code);
        }
        std::vector<uint8_t> value(static_cast<size_t>(size));
        if (size != 0 && get_value(path, name, value.data(), value.size(), follow) < 0) {
            throw posix::errno_exc_t("Failed to get xattr [%1] value.", name, errno);
        }
        return value;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to get value of xattr [%2] for [%3] (follow link: [%4].",
                                kClassName, name, path, flag_text(follow), e);
    }
}

PosixXattrs CXAttrUtil::List(const std::string& path, bool follow) {
    try {
        PosixXattrs result;
        const ssize_t size = list_names(path, nullptr, 0, follow);
        if (size < 0) {
            const int code = errno;
            if (reads_as_empty(code)) {
                return result;
            }
            logging::cli_section().error(" Retrieving xattrs for file [%1] failed with errno %2.", path,
                                         code);
            throw posix::errno_exc_t("Failed to get size of xattrs buffer.", code);
        }
        if (size == 0) {
            return result;
        }
        std::vector<char> names(static_cast<size_t>(size));
        if (list_names(path, names.data(), names.size(), follow) < 0) {
            throw posix::errno_exc_t("Failed to list xattrs.", errno);
        }
        // The whole buffer of the first size is walked; a name not closed by a zero byte is dropped.
        std::string name;
        for (const char c : names) {
            if (c != '\0') {
                name.push_back(c);
                continue;
            }
            if (!name.empty()) {
                result.Add(name, GetValue(path, name, follow));
                name.clear();
            }
        }
        return result;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to list xattrs of [%2] (follow link: [%3].", kClassName, path,
                                flag_text(follow), e);
    }
}
