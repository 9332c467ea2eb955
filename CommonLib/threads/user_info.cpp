/*
 * Reads accounts from the system's user database into objects that hold their own copies of ids,
 * name and home. The constructors by id and by name look up one account, throw when there is none,
 * and otherwise assign from the constructor that takes a passwd record. One listing walks the
 * database and drops system accounts; the other takes the directory names under a home root as
 * account names and looks each up. In both, an account that fails is logged and left out.
 */
#include "CommonLib/threads/user_info.h"

#include <cerrno>
#include <exception>
#include <set>

#include <unistd.h>

#include <boost/filesystem.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/path_utils.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/threads/detail/account_lookup.h"
#include "CommonLib/threads/errno_exc.h"

namespace posix {
namespace {

const char* const kClassName = "CUserInfo";
// One attempt with 64 KiB: a larger record is an error (ERANGE).
constexpr size_t kPasswdBufferSize = 64 * 1024;

const std::set<std::string>& system_account_names() {
    static const std::set<std::string> names = {"daemon", "nobody", "root"};
    return names;
}

// A std::string must not be built from a null pointer, so a missing field becomes an empty string.
std::string text_or_empty(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

CUserInfo::CUserInfo(const passwd& record)
    : uid_(record.pw_uid),
      gid_(record.pw_gid),
      name_(text_or_empty(record.pw_name)),
      home_(text_or_empty(record.pw_dir)) {}

CUserInfo::CUserInfo(uid_t uid) {
    try {
        passwd record{};
        passwd* found = nullptr;
        // The strings in record point into this buffer, so it has to live until they are copied
        // into *this.
        std::vector<char> buffer;
        const int result = detail::lookup_account(
            [&](char* b, size_t n) { return ::getpwuid_r(uid, &record, b, n, &found); }, buffer,
            kPasswdBufferSize, kPasswdBufferSize);
        // getpwuid_r returns its error number directly. An unknown id can come back as 0 with
        // found left null, hence the second test.
        if (result != 0) {
            throw errno_exc_t("Failed to get pwd by uuid.", result);
        }
        if (found == nullptr) {
            throw exc::runtime_exc_t("No user found with id: [%1]", util::to_string(uid));
        }
        *this = CUserInfo(record);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Unable create CUserInfo for user id: [%1].", util::to_string(uid), e);
    }
}

CUserInfo::CUserInfo(const std::string& name) {
    try {
        passwd record{};
        passwd* found = nullptr;
        std::vector<char> buffer;
        const int result = detail::lookup_account(
            [&](char* b, size_t n) { return ::getpwnam_r(name.c_str(), &record, b, n, &found); }, buffer,
            kPasswdBufferSize, kPasswdBufferSize);
        if (result != 0) {
            throw errno_exc_t("Failed to get pwd by name.", result);
        }
        if (found == nullptr) {
            throw exc::runtime_exc_t("No user found with name: [%1]", name);
        }
        *this = CUserInfo(record);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Unable create CUserInfo for user name: [%1].", name, e);
    }
}

CUserInfo CUserInfo::GetCurrent() {
    return CUserInfo(::geteuid());
}

bool CUserInfo::IsSystemAccount() const {
    // The name tests catch accounts that the id limit below lets through, such as nobody with id
    // 65534. An ordinary name with a home is a system account at id 999 and a user at 1000.
    if (home_.empty() || (!name_.empty() && name_[0] == '_') || system_account_names().count(name_) != 0) {
        return true;
    }
    return uid_ < 1000;
}

std::vector<CUserInfo> CUserInfo::ListUserProfiles() {
    logging::trace_t trace(logging::general_section(), "List user profiles using api calls.");
    struct passwd_cursor_t {
        passwd_cursor_t() { ::setpwent(); }
        ~passwd_cursor_t() { ::endpwent(); }
    };
    try {
        std::vector<CUserInfo> result;
        size_t read = 0;
        {
            // The getpwent position is shared by the whole process, so two walks at once would
            // disturb each other. The destructor closes the database on an exception too.
            passwd_cursor_t cursor;
            while (const passwd* record = ::getpwent()) {
                // Counts system and failed accounts as well: a database of system accounts alone
                // gives an empty list, while no record at all is raised as an error.
                ++read;
                const std::string name = record->pw_name != nullptr ? record->pw_name : "<unnamed>";
                try {
                    // Copies the fields at once, because the next getpwent may overwrite the
                    // record.
                    CUserInfo user(*record);
                    if (!user.IsSystemAccount()) {
                        result.push_back(user);
                    }
                } catch (const std::exception& e) {
                    logging::general_section().error_with_exception(
                        "%1: Failed to get information about user [%2].", kClassName, name, e);
                }
            }
        }
        if (read == 0) {
            throw exc::runtime_exc_t("Failed to enumerate users, check that you have enough permissions");
        }
        trace.ok();
        return result;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to list user profiles.", kClassName, e);
    }
}

std::vector<CUserInfo> CUserInfo::ListUserProfilesFromHome(const std::string& home_root) {
    logging::trace_t trace(logging::general_section(), "List user profiles.");
    namespace fs = boost::filesystem;
    try {
        std::vector<CUserInfo> result;
        // A root that is missing or cannot be opened throws here and fails the whole listing,
        // unlike the same errors met later in the loop.
        fs::directory_iterator it{fs::path(home_root)};
        const fs::directory_iterator end;
        while (it != end) {
            const std::string name = it->path().filename().string();
            if (!name.empty() && name[0] != '.' && CPathUtils::IsDirectory(it->path().string())) {
                logging::general_section().message("User: [%1].", name);
                try {
                    // A directory without a matching account, such as lost+found, throws here and
                    // is skipped after logging. System accounts are not filtered out in this
                    // listing.
                    result.push_back(CUserInfo(name));
                } catch (const std::exception& e) {
                    logging::general_section().error_with_exception(
                        "%1: Failed to get information about user [%2].", kClassName, name, e);
                }
            }
            boost::system::error_code error;
            it.increment(error);
            // A failed increment also moves the iterator to the end, so without this check a
            // broken listing would pass for a complete one.
            if (error) {
                const fs::filesystem_error failure("Failed to list directory", fs::path(home_root), error);
                // These two errors keep the users found so far and count as success; others
                // discard the result.
                if (error.value() == ENOENT || error.value() == EACCES) {
                    logging::general_section().warning_exception(failure);
                    break;
                }
                throw failure;
            }
        }
        trace.ok();
        return result;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to list user profiles.", kClassName, e);
    }
}

}  // namespace posix
