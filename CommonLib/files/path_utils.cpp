#include "CommonLib/files/path_utils.h"

#include <cerrno>
#include <exception>

#include <sys/stat.h>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/threads/errno_exc.h"

namespace {

const char* const kClassName = "CPathUtils";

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

}  // namespace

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
