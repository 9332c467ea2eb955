#include "CommonLib/threads/module_path.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cerrno>

#include <boost/filesystem/operations.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/fs_path_text.h"
#include "CommonLib/text/text_encoding.h"
#include "CommonLib/text/trimming_and_affixes.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/process_info.h"

namespace lin {

std::string get_self_exe_path() {
    boost::filesystem::path path("/proc/self/exe");
    if (boost::filesystem::symlink_status(path).type() == boost::filesystem::symlink_file) {
        path = boost::filesystem::read_symlink(path);
    }
    return path.string();
}

std::wstring get_self_exe_path_w() {
    return util::mb_to_wide(get_self_exe_path());
}

std::string get_module_path() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&get_module_path), &info) == 0) {
        throw posix::errno_exc_t("Failed to get current binary path", errno);
    }
    if (info.dli_fname == nullptr) {
        throw exc::runtime_exc_t("Retrieved empty module path");
    }
    const std::string name = info.dli_fname;
    char resolved[PATH_MAX] = {};
    if (realpath(name.c_str(), resolved) != nullptr) {
        return resolved;
    }
    std::string key = util::fs_get_file_name(name);
    if (key.empty()) {
        key = name;
    }
    for (const auto& mapping : posix::proc::read_self_maps()) {
        if (util::str_ends_with_nocase(mapping.path, key)) {
            return mapping.path;
        }
    }
    if (!name.empty() && name[0] == '/') {
        return name;
    }
    return get_self_exe_path();
}

}  // namespace lin
