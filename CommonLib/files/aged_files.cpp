#include "CommonLib/files/aged_files.h"

#include <strings.h>

#include <exception>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/files/fs_functions.h"
#include "CommonLib/text/number_text.h"

namespace util {

std::string fs_make_aged_file_name(const std::string& path, const std::string& suffix, int32_t n) {
    if (n == 0) {
        return path;
    }
    const std::string number = to_string(n);
    if (suffix.size() <= path.size() &&
        ::strcasecmp(path.c_str() + (path.size() - suffix.size()), suffix.c_str()) == 0) {
        return path.substr(0, path.size() - suffix.size()) + "." + number + suffix;
    }
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos && dot + 1 == path.size()) {
        return path + number;
    }
    return path + "." + number;
}

void fs_age_file(const std::string& path, const std::string& suffix, int32_t limit) {
    try {
        for (int32_t i = limit; i >= 0; --i) {
            const std::string name = fs_make_aged_file_name(path, suffix, i);
            if (!fs_exists(name)) {
                continue;
            }
            if (i == limit) {
                fs_delete_file(name);
            } else {
                fs_file_rename(name, fs_make_aged_file_name(path, suffix, i + 1));
            }
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Cannot age file. File path: [%1]. Extension: [%2]. Ages limit: [%3].", path,
                                suffix, to_string(limit), e);
    }
}

}  // namespace util
