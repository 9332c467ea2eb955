// Where the running program lies, for the files it keeps beside itself (the plug-in
// configuration, "LocalInfo.xml"):
//
//   plug_common::GetModuleFolder();     // "/opt/kavor/tpx"
//   plug_common::GetLocalInfoPath();    // "/opt/kavor/tpx/LocalInfo.xml"
//
// A self-extracting package names its folders in "SELFTAR_PATH" (packed) and
// "SELFTAR_UNPACKED_PATH" (unpacked); otherwise the module file that the dynamic loader reports
// for this code, otherwise the executable ("/proc/self/exe") is taken. The candidates are
// written as verbose lines on "plugin_common". Any thread may call these; the module file path
// is set during static initialisation, before the program's threads start.
#pragma once

#include <mutex>
#include <string>

namespace plug_common {

// The value of "SELFTAR_PATH" (`packed`) or "SELFTAR_UNPACKED_PATH"; "" when unset.
std::string GetSelftarPath(bool packed);

// The first accepted candidate (not empty, absolute, existing): GetSelftarPath(useSelftarPath),
// GetModuleFilePath(), then CExecutablePathHolder::Instance().Get(). None accepted:
// exc::runtime_exc_t "Failed to get current directory path. Temporary value [%1]" (the last
// candidate). An accepted symbolic link gives its target text as the link holds it (one step;
// "Path to executable [%1] is symlink to [%2]"). A stat error other than a missing object raises
// posix::errno_exc_t; reading the link, Boost.Filesystem's error.
std::string GetModuleDirectory(bool useSelftarPath);
std::string GetModuleDirectory();           // useSelftarPath true
std::string GetModuleDirectoryNoSelftar();  // useSelftarPath false
// The parent of GetModuleDirectory(true) (the root stays "/").
std::string GetModuleFolder();
// GetModuleFolder() joined with "LocalInfo.xml".
std::string GetLocalInfoPath();

// The file name the dynamic loader gave at start-up for the module holding this code ("" when
// it gave none), and its replacement.
std::string GetModuleFilePath();
void SetModuleFilePath(const std::string& path);

// The process's executable path, determined on first use (lin::get_self_exe_path).
class CExecutablePathHolder {
public:
    static CExecutablePathHolder& Instance();

    // The path, refreshed first when it is empty (an empty answer is asked again next time).
    std::string Get();
    // Get() as wide text, converted as PathToWide does.
    std::wstring GetWide();
    void Set(const std::string& path);
    // The path from lin::get_self_exe_path: always / only when empty. No lock of their own: Get
    // calls Refresh under the holder's mutex.
    void Refresh();
    void RefreshIfEmpty();

private:
    CExecutablePathHolder() = default;

    std::mutex mutex_;
    std::string path_;  // guarded by mutex_ (in Get and Set)
};

}  // namespace plug_common
