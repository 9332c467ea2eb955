#include "CommonLib/threads/group_info.h"

#include <cerrno>
#include <exception>
#include <vector>

#include <unistd.h>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/threads/detail/account_lookup.h"
#include "CommonLib/threads/errno_exc.h"

namespace posix {
namespace {

// 8 KiB doubled after each ERANGE: at most 10 attempts, the last with 4 MiB.
constexpr size_t kFirstBufferSize = 8 * 1024;
constexpr size_t kMaxBufferSize = 4 * 1024 * 1024;

}  // namespace

CGroupInfo::CGroupInfo(const group& record)
    : gid_(record.gr_gid), name_(record.gr_name != nullptr ? record.gr_name : "") {
    if (record.gr_mem != nullptr) {
        for (char** member = record.gr_mem; *member != nullptr; ++member) {
            members_.insert(*member);
        }
    }
}

CGroupInfo::CGroupInfo(gid_t gid) {
    try {
        group record{};
        group* found = nullptr;
        std::vector<char> buffer;
        const int result = detail::lookup_account(
            [&](char* b, size_t n) { return ::getgrgid_r(gid, &record, b, n, &found); }, buffer,
            kFirstBufferSize, kMaxBufferSize);
        if (result != 0) {
            throw errno_exc_t("Failed to get group by id.", result);
        }
        if (found == nullptr) {
            throw exc::runtime_exc_t("No group found with id: [%1]", util::to_string(gid));
        }
        *this = CGroupInfo(record);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Unable to create CGroupInfo for group id: [%1].", util::to_string(gid), e);
    }
}

CGroupInfo::CGroupInfo(const std::string& name) {
    try {
        group record{};
        group* found = nullptr;
        std::vector<char> buffer;
        const int result = detail::lookup_account(
            [&](char* b, size_t n) { return ::getgrnam_r(name.c_str(), &record, b, n, &found); }, buffer,
            kFirstBufferSize, kMaxBufferSize);
        if (result != 0) {
            throw errno_exc_t("Failed to get group by name.", result);
        }
        if (found == nullptr) {
            throw exc::runtime_exc_t("No group found with name: [%1]", name);
        }
        *this = CGroupInfo(record);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Unable to create CGroupInfo for group name: [%1].", name, e);
    }
}

boost::shared_ptr<CGroupInfo> CGroupInfo::GetCurrent() {
    return boost::make_shared<CGroupInfo>(::getgid());
}

std::vector<boost::shared_ptr<CGroupInfo>> CGroupInfo::GetUserGroups(const std::string& user_name) {
    try {
        logging::trace_t trace(logging::general_section(),
                               format_positional("Getting user groups, user: [%1]", user_name));
        struct group_cursor_t {
            group_cursor_t() { ::setgrent(); }
            ~group_cursor_t() { ::endgrent(); }
        };
        std::vector<boost::shared_ptr<CGroupInfo>> result;
        size_t read = 0;
        {
            group_cursor_t cursor;
            while (const group* record = ::getgrent()) {
                ++read;
                boost::shared_ptr<CGroupInfo> info = boost::make_shared<CGroupInfo>(*record);
                if (info->GetMembers().count(user_name) != 0) {
                    result.push_back(info);
                }
            }
        }
        if (read == 0) {
            throw exc::runtime_exc_t(
                "Failed to enumerate system groups, check that you have enough permissions");
        }
        if (result.empty()) {
            throw exc::runtime_exc_t(
                "Failed to find any groups for user '%1', check that you have enough permissions", user_name);
        }
        trace.close();
        return result;
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to get user groups for user '%1'.", user_name, e);
    }
}

}  // namespace posix
