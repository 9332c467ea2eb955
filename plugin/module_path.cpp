/*
 * Works out where the program lies by trying an environment variable, the loader's name for this
 * module and the executable's own path, in that order. GetModuleDirectory returns the first usable
 * candidate itself, or its link target; GetModuleFolder then cuts off the last component and
 * GetLocalInfoPath appends the file name. The loader's name is fetched once at start-up, while the
 * executable path is cached on first use behind a mutex.
 */
#include "plugin/module_path.h"

#include <dlfcn.h>

#include <cstdlib>
#include <utility>

#include <boost/filesystem.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/fs_functions.h"
#include "CommonLib/threads/module_path.h"
#include "NetLib/netlib/plugin_common_section.h"
#include "plugin/string_helpers.h"

namespace plug_common {

namespace {

// Passes its own address to dladdr, so the loader names the module that contains this code, be it
// a shared library or the program.
std::string LoaderNameOfThisModule() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&LoaderNameOfThisModule), &info) == 0 ||
        info.dli_fname == nullptr) {
        return std::string();
    }
    return info.dli_fname;
}

// Set during static initialisation, read-only afterwards (SetModuleFilePath aside).
std::string& ModuleFilePath() {
    // Allocated and never freed, so the string stays usable by code that runs while the process
    // ends.
    static std::string* const path = new std::string(LoaderNameOfThisModule());
    return *path;
}

// Binding this reference forces the lookup during static initialisation instead of at the first
// caller.
[[maybe_unused]] const std::string& g_module_file_path_at_start = ModuleFilePath();

// A relative name such as "./tpx" is rejected, which moves the search on to the next candidate.
// The empty test comes first, before the first character is read.
bool Accepted(const std::string& candidate) {
    return !candidate.empty() && candidate[0] == '/' && util::fs_path_exists(candidate);
}

}  // namespace

std::string GetSelftarPath(bool packed) {
    const char* value = std::getenv(packed ? "SELFTAR_PATH" : "SELFTAR_UNPACKED_PATH");
    return value != nullptr ? value : std::string();
}

std::string GetModuleDirectory(bool useSelftarPath) {
    logging::log_section_t& section = plugin_common_section();
    std::string candidate = GetSelftarPath(useSelftarPath);
    section.verbose("Getting current directory from selftar [%1]", PathToUtf8(candidate));
    if (!Accepted(candidate)) {
        candidate = GetModuleFilePath();
        section.verbose("Getting current directory by dynamic lib path [%1]", PathToUtf8(candidate));
        if (!Accepted(candidate)) {
            candidate = CExecutablePathHolder::Instance().Get();
            section.verbose("Getting current directory by module path [%1]", PathToUtf8(candidate));
            if (!Accepted(candidate)) {
                throw exc::runtime_exc_t("Failed to get current directory path. Temporary value [%1]",
                                         PathToUtf8(candidate));
            }
        }
    }
    // symlink_status looks at the link itself; status would follow it and never report a link.
    if (boost::filesystem::is_symlink(boost::filesystem::symlink_status(candidate))) {
        const std::string target = boost::filesystem::read_symlink(candidate).string();
        section.verbose("Path to executable [%1] is symlink to [%2]", PathToUtf8(candidate),
                        PathToUtf8(target));
        return target;
    }
    return candidate;
}

std::string GetModuleDirectory() {
    return GetModuleDirectory(true);
}

std::string GetModuleDirectoryNoSelftar() {
    return GetModuleDirectory(false);
}

std::string GetModuleFolder() {
    const std::string directory = GetModuleDirectory(true);
    const size_t slash = directory.rfind('/');
    if (slash == std::string::npos) {
        return std::string();
    }
    // "/opt/kavor/tpx/run" gives "/opt/kavor/tpx"; for "/run" the slash is at 0, and substr alone
    // would give an empty text instead of the root.
    return slash == 0 ? std::string("/") : directory.substr(0, slash);
}

std::string GetLocalInfoPath() {
    std::string folder = GetModuleFolder();
    // The root already ends in a slash, so it gives "/LocalInfo.xml" without doubling it.
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder + "LocalInfo.xml";
}

std::string GetModuleFilePath() {
    return ModuleFilePath();
}

void SetModuleFilePath(const std::string& path) {
    ModuleFilePath() = path;
}

CExecutablePathHolder& CExecutablePathHolder::Instance() {
    // Created once (thread-safe static) and never destroyed: threads may ask while the process
    // ends.
    static CExecutablePathHolder* const holder = new CExecutablePathHolder();
    return *holder;
}

std::string CExecutablePathHolder::Get() {
    // Held over both the refresh and the copy, so no caller sees a path that Set is changing.
    const std::lock_guard<std::mutex> lock(mutex_);
    RefreshIfEmpty();
    return path_;
}

std::wstring CExecutablePathHolder::GetWide() {
    // Takes no lock here: Get locks the mutex itself, and std::mutex cannot be locked twice by one
    // thread.
    return PathToWide(Get());
}

void CExecutablePathHolder::Set(const std::string& path) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Setting an empty path makes the next Get ask the system again.
    path_ = path;
}

void CExecutablePathHolder::Refresh() {
    path_ = lin::get_self_exe_path();
}

void CExecutablePathHolder::RefreshIfEmpty() {
    if (path_.empty()) {
        Refresh();
    }
}

}  // namespace plug_common
