/*
 * Holds the process's one settings block and the functions that fill and read it. The path flag
 * gates the path text: the setter clears it, copies, then sets it again, and the getter tests it
 * before handing out the buffer.
 */
#include "CommonLib/logging/signal_safe_settings.h"

#include <algorithm>
#include <cstring>

namespace posixsignalsafelib {
namespace {

// Constant-initialised: valid before any constructor of the program runs.
SSignalSafeSettings g_settings{{0}, {}, {1}};

}  // namespace

SSignalSafeSettings& GetSettings() noexcept {
    return g_settings;
}

void SetLogFilePath(SSignalSafeSettings& settings, const std::string& path) noexcept {
    settings.path_set.store(0);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // Leaves room for the zero: a 5000-byte path is cut to 4095 bytes, with the zero at index
    // 4095.
    const size_t length = std::min(path.size(), kSignalLogPathSize - 1);
    std::memcpy(settings.log_file_path, path.data(), length);
    settings.log_file_path[length] = '\0';
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // An empty path sets the flag too, so GetLogFilePath then returns "" rather than nullptr.
    settings.path_set.store(1);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void SetFollowLogSymlinks(SSignalSafeSettings& settings, bool follow) noexcept {
    settings.follow_symlinks.store(follow ? 1 : 0);
}

const char* GetLogFilePath(const SSignalSafeSettings& settings) noexcept {
    // Points into the block itself, so a later SetLogFilePath changes the text behind it.
    return settings.path_set.load() != 0 ? settings.log_file_path : nullptr;
}

bool GetFollowLogSymlinks(const SSignalSafeSettings& settings) noexcept {
    return settings.follow_symlinks.load() != 0;
}

}  // namespace posixsignalsafelib

namespace posix {

posixsignalsafelib::SSignalSafeSettings& GetSignalLogSettings() noexcept {
    return posixsignalsafelib::GetSettings();
}

}  // namespace posix
