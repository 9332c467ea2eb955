#include "plugin/locks/access_permissions.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <exception>

#include "CommonLib/threads/errno_exc.h"
#include "NetLib/netlib/plugin_common_section.h"

namespace plug_common {

mode_t SetUmask(mode_t mask) {
    return ::umask(mask);
}

void RestoreUmask(mode_t previous) {
    ::umask(previous);
}

void GrantAllAccessPermissions(const std::string& path) {
    // Without following a link at the path's place: a link planted there must not open its
    // target to everyone (glibc refuses a link with EOPNOTSUPP and changes anything else through
    // a descriptor it opened without following).
    if (::fchmodat(AT_FDCWD, path.c_str(), 0777, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        throw posix::errno_exc_t("Unable to grant all access permissions for file or directory %1", path,
                                 error);
    }
}

void GrantAllAccessPermissions(const std::string& path, const std::nothrow_t&) noexcept {
    try {
        GrantAllAccessPermissions(path);
    } catch (const std::exception& e) {
        try {
            const char* text = e.what();
            std::string first_line = text != nullptr ? std::string(text) : std::string();
            first_line.erase(std::min(first_line.find('\n'), first_line.size()));
            plugin_common_section().message(
                "Unable to safely grant all access permissions to file or directory %1. %2", path,
                first_line);
        } catch (...) {
            // Out of memory for the line: the failure stays unlogged, the call still returns.
        }
    }
}

}  // namespace plug_common
