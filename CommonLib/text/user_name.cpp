#include "CommonLib/text/user_name.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/threads/errno_exc.h"

namespace util {

std::string get_user_name(bool effective) {
    return get_user_name_of_uid(effective ? ::geteuid() : ::getuid());
}

std::string get_effective_user_name() {
    return get_user_name(true);
}

std::string get_real_user_name() {
    return get_user_name(false);
}

std::string get_user_name_of_uid(uid_t uid) {
    // getpwuid_r instead of getpwuid: the same lookup without the C library's shared record.
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int code = 0;
    errno = 0;
    for (;;) {
        code = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        // A record larger than the buffer: grow within a bound that no real entry reaches.
        if (code == ERANGE && buffer.size() < 1048576) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        break;
    }
    const std::string id = to_string<unsigned long>(uid);
    if (found == nullptr) {
        // A missing entry is no system error and leaves errno 0; its text must not read
        // "Success".
        const int reason = code != 0 ? code : (errno != 0 ? errno : ENOENT);
        throw posix::errno_exc_t("Unable to call getpwuid for uid [%1]", id, reason);
    }
    if (entry.pw_name == nullptr) {
        throw exc::runtime_exc_t("Error empty user name for uid [%1]", id);
    }
    return entry.pw_name;
}

}  // namespace util
