#include "CommonLib/files/path_utils.h"

#include <unistd.h>

#include <cerrno>
#include <exception>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/string_split.h"
#include "CommonLib/text/trimming_and_affixes.h"
#include "CommonLib/threads/errno_exc.h"

namespace {

const char* const kClassName = "CPathUtils";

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
