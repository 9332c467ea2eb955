// The settings block that signal handlers read: which log file to write crash records into
// and whether to follow a symbolic link to it. It lives in static storage from program start
// (no constructor runs for it), so a handler can read it at any moment; the log set-up
// publishes each new log file's path through posix::SetSignalLogPath.
//
//   posixsignalsafelib::SetLogFilePath(posixsignalsafelib::GetSettings(),
//   "/var/log/KavorBackup/KavorTpxSvc.log"); const char* path =
//   posixsignalsafelib::GetLogFilePath(posixsignalsafelib::GetSettings());   // in a handler
//
// Thread-safety: written from thread context, read from handlers without locks. The path is
// stored before the path-set flag and fenced, so a handler that sees the flag sees the whole
// path.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace posixsignalsafelib {

// Room for the path, its terminating zero included.
constexpr size_t kSignalLogPathSize = 4096;

struct SSignalSafeSettings {
    std::atomic<unsigned char> path_set;
    char log_file_path[kSignalLogPathSize];
    std::atomic<unsigned char> follow_symlinks;
};

// The process's block: no path, following symbolic links.
SSignalSafeSettings& GetSettings() noexcept;

// Stores at most 4095 characters of `path` and a terminating zero, then marks the path set.
// While the path is rewritten handlers see no path (and write to standard error).
void SetLogFilePath(SSignalSafeSettings& settings, const std::string& path) noexcept;
void SetFollowLogSymlinks(SSignalSafeSettings& settings, bool follow) noexcept;
// The path, or nullptr while none is set. Async-signal-safe.
const char* GetLogFilePath(const SSignalSafeSettings& settings) noexcept;
// Async-signal-safe.
bool GetFollowLogSymlinks(const SSignalSafeSettings& settings) noexcept;

}  // namespace posixsignalsafelib

namespace posix {

// The same block, for code outside the signal-safe library.
posixsignalsafelib::SSignalSafeSettings& GetSignalLogSettings() noexcept;

}  // namespace posix
