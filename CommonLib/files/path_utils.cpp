#include "CommonLib/files/path_utils.h"

#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>

#include "CommonLib/config/common_lib_ctx.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/text/str_t.h"
#include "CommonLib/text/string_split.h"
#include "CommonLib/text/trimming_and_affixes.h"
#include "CommonLib/threads/errno_exc.h"

namespace {

const char* const kClassName = "CPathUtils";
constexpr uint32_t kDefaultMode = 0755;
constexpr uint32_t kSpecialBits = 04000 | 02000 | 01000;

// The file information record's read of one path: lstat, its failure raised with the errno.
EFileType read_file_type(const std::string& path) {
    try {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            throw posix::errno_exc_t("lstat failed. Path: [%1]", path, errno);
        }
        return file_type_from_mode(st.st_mode);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Can't get info for file [%1].", path, e);
    }
}

std::string octal_text(uint32_t mode) {
    char text[16];
    std::snprintf(text, sizeof text, "%o", mode);
    return text;
}

void require_path(const std::string& path) {
    if (path.empty()) {
        throw exc::runtime_exc_t("Path is not set.");
    }
}

void require_nonempty(const std::string& path) {
    if (path.empty()) {
        throw exc::runtime_exc_t("Path is empty.");
    }
}

template <typename S>
void join_into(S& path, const S& part) {
    if (path.empty()) {
        path = part;
        return;
    }
    if (part.empty()) {
        return;
    }
    size_t skip = 0;
    if (part[0] == '/') {
        skip = 1;
    } else if (part[0] == '.' && part.size() > 1 && part[1] == '/') {
        skip = 2;
    }
    if (skip == part.size()) {
        return;
    }
    if (path.back() != '/') {
        path.push_back('/');
    }
    path.append(part, skip, S::npos);
}

template <typename S>
void append_separator(S& path) {
    if (path.empty() || path.back() != '/') {
        path.push_back('/');
    }
}

}  // namespace

void CPathUtils::Join(std::string& path, const std::string& part) {
    join_into(path, part);
}

void CPathUtils::Join(std::wstring& path, const std::wstring& part) {
    join_into(path, part);
}

std::string CPathUtils::Join(const std::string& path, const std::string& part) {
    std::string joined = path;
    join_into(joined, part);
    return joined;
}

std::wstring CPathUtils::Join(const std::wstring& path, const std::wstring& part) {
    std::wstring joined = path;
    join_into(joined, part);
    return joined;
}

void CPathUtils::AppendSeparator(std::string& path) {
    append_separator(path);
}

void CPathUtils::AppendSeparator(std::wstring& path) {
    append_separator(path);
}

std::string CPathUtils::GetCurrentDirectory() {
    try {
        char buffer[4096];
        if (::getcwd(buffer, sizeof buffer) == nullptr) {
            throw posix::errno_exc_t(errno);
        }
        return buffer;
    } catch (const std::exception& e) {
        exc::rethrow_with_message("%1: Unable to get current working directory.", kClassName, e);
    }
}

bool CPathUtils::IsRelative(const std::string& path) {
    try {
        require_nonempty(path);
        return path[0] != '/';
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to check path [%2] relativity.", kClassName, path, e);
    }
}

std::string CPathUtils::GetFileName(const std::string& path) {
    const size_t last = path.rfind('/');
    return last == std::string::npos ? path : path.substr(last + 1);
}

std::pair<std::string, std::string> CPathUtils::SplitFileName(const std::string& path) {
    const size_t last = path.rfind('/');
    if (last == std::string::npos) {
        return std::make_pair(std::string(), path);
    }
    return std::make_pair(path.substr(0, last), path.substr(last + 1));
}

std::vector<std::string> CPathUtils::SplitPath(const std::string& path) {
    try {
        require_nonempty(path);
        std::vector<std::string> components;
        util::str_split(path, "/", components, true);
        return components;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to split path [%2].", kClassName, path, e);
    }
}

std::string CPathUtils::MirrorPath(const std::string& source_root, const std::string& target_root,
                                   const std::string& entry) {
    if (entry == source_root) {
        return target_root;
    }
    if (!util::str_starts_with_nocase(entry, source_root)) {
        throw exc::runtime_exc_t("Unexpected src entry path: [%1]. Src root path: [%2]; Tgt root path: [%3].",
                                 entry, source_root, target_root);
    }
    return target_root + entry.substr(source_root.size());
}

std::string CPathUtils::GetParentPath(const std::string& path, bool empty_when_none) {
    const size_t last = path.rfind('/');
    if (last == std::string::npos) {
        return empty_when_none ? std::string() : std::string(".");
    }
    if (last == 0) {
        return empty_when_none ? std::string() : std::string("/");
    }
    return path.substr(0, last);
}

EFileType CPathUtils::GetFileType(const std::string& path) {
    try {
        return read_file_type(path);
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

void CPathUtils::CreateDirectory(const std::string& path, bool parents, uint32_t mode,
                                 std::vector<std::string>& created) {
    try {
        if ((mode & 0002) != 0) {
            logging::general_section().verbose("Create directory with permission allow to write for other.");
        }
        require_path(path);
        if (Exists(path)) {
            return;
        }
        if (parents) {
            CreateDirectory(GetParentPath(path, false), true, mode, created);
            CreateDirectory(path, false, mode, created);
            return;
        }
        if (::mkdir(path.c_str(), mode) == 0) {
            created.push_back(path);
        } else if (errno != EEXIST) {
            throw posix::errno_exc_t("Unable to create directory [%1].", path, errno);
        }
        try {
            Chmod(path, mode);
        } catch (const std::exception& e) {
            if ((mode & kSpecialBits) == 0) {
                throw;
            }
            // File systems that refuse the special bits still get the permission bits.
            logging::general_section().warning_exception(e);
            Chmod(path, mode & ~kSpecialBits);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to create directory (path = [%2], parents = [%3], mode = [%4]).",
                                kClassName, path, parents ? "true" : "false", octal_text(mode), e);
    }
}

void CPathUtils::CreateDirectory(const std::string& path, bool parents, uint32_t mode) {
    std::vector<std::string> created;
    CreateDirectory(path, parents, mode, created);
}

void CPathUtils::CreateDirectory(const std::string& path, bool parents, std::vector<std::string>& created) {
    CreateDirectory(path, parents, kDefaultMode, created);
}

void CPathUtils::CreateDirectory(const std::string& path, bool parents) {
    CreateDirectory(path, parents, kDefaultMode);
}

void CPathUtils::CreateDirectory(const std::string& path) {
    CreateDirectory(path, false, kDefaultMode);
}

void CPathUtils::Chmod(const std::string& path, uint32_t mode) {
    try {
        require_path(path);
        if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) {
            throw posix::errno_exc_t(errno);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to do chmod [%2] for file [%3].", kClassName, octal_text(mode),
                                path, e);
    }
}
