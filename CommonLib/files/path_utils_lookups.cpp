// CPathUtils: look-ups on the file system (existence, types, links, commands, listings).
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <exception>

#include <boost/filesystem/operations.hpp>

#include "CommonLib/config/common_lib_ctx.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/detail/path_utils_context.h"
#include "CommonLib/files/file_info.h"
#include "CommonLib/files/fs_functions.h"
#include "CommonLib/files/path_utils.h"
#include "CommonLib/text/basic_string.h"
#include "CommonLib/text/str_t.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/posix_paths.h"

using util::detail::kClassName;
using util::detail::require_path;

namespace {

// realpath's buffer: PATH_MAX and its terminator.
constexpr size_t kRealPathBuffer = 4097;

}  // namespace

EFileType CPathUtils::GetFileType(const std::string& path) {
    try {
        return CFileInfo(path, false).type.value();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to get type of [%2].", kClassName, path, e);
    }
}

bool CPathUtils::IsDirectory(const std::string& path) {
    return GetFileType(path) == EFileTypeDirectory;
}

bool CPathUtils::IsRegularFile(const std::string& path) {
    return GetFileType(path) == EFileTypeRegular;
}

bool CPathUtils::IsSymbolicLink(const std::string& path) {
    return GetFileType(path) == EFileTypeSymbolicLink;
}

bool CPathUtils::Exists(const std::string& path) {
    try {
        require_path(path);
        CCommonLibCtx::Instance()->CheckFileAccessPermissions(util::str_t(path));
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            return true;
        }
        const int code = errno;
        if (code == ENOENT) {
            return false;
        }
        throw posix::errno_exc_t(code);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to check whether [%2] exists.", kClassName, path, e);
    }
}

std::string CPathUtils::GetRealPath(const std::string& path) {
    try {
        require_path(path);
        if (!IsSymbolicLink(path)) {
            return path;
        }
        char resolved[kRealPathBuffer] = {};
        if (::realpath(path.c_str(), resolved) == nullptr) {
            throw posix::errno_exc_t(errno);
        }
        return resolved;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to read real path for [%2].", kClassName, path, e);
    }
}

std::string CPathUtils::ReadLink(const std::string& path) {
    try {
        require_path(path);
        return IsSymbolicLink(path) ? posix::read_link(path) : path;
    } catch (const std::exception& e) {
        exc::rethrow_with_message("%1: Failed to read link [%2].", kClassName, path, e);
    }
}

std::string CPathUtils::ReadLinkRecursive(const std::string& path) {
    try {
        std::string resolved;
        const auto joined = [&resolved](const std::string& part) {
            std::string copy = resolved;
            Join(copy, part);
            return copy;
        };
        for (const std::string& component : CBasicString::Split(path, "/", true, true)) {
            const std::string candidate =
                resolved.empty() && component.empty() ? std::string("/") : joined(component);
            const std::string target = ReadLink(candidate);
            if (target == candidate || (!target.empty() && target[0] == '/')) {
                // No link (the candidate comes back as it is), or an absolute target.
                resolved = target;
            } else {
                // A relative target counts from the directory that holds the link.
                resolved = joined(target);
            }
        }
        return resolved;
    } catch (const std::exception& e) {
        exc::rethrow_with_message("%1: Failed to read link [%2] recursive.", kClassName, path, e);
    }
}

std::string CPathUtils::FindCommand(const std::string& command, const std::vector<std::string>& directories) {
    for (const std::string& directory : directories) {
        const std::string candidate = directory + command;
        try {
            if (util::fs_path_exists(candidate)) {
                return candidate;
            }
        } catch (const std::exception&) {
            // A candidate that cannot be examined is as good as missing.
        }
    }
    throw exc::runtime_exc_t("Failed to find command [%1] full path.", command);
}

std::string CPathUtils::FindCommand(const std::string& command) {
    static const std::vector<std::string> kSystemDirectories = {"/usr/bin/", "/bin/", "/usr/local/bin/"};
    return FindCommand(command, kSystemDirectories);
}

bool CPathUtils::IsDirectoryEmpty(const std::string& path) {
    return boost::filesystem::directory_iterator(path) == boost::filesystem::directory_iterator();
}

CFileInfo CPathUtils::GetFileInfo(const std::string& path) {
    return CFileInfo(path, true);
}
