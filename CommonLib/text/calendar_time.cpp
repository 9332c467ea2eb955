#include "CommonLib/text/calendar_time.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/kavor_internal_error.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/text_encoding.h"

namespace util {
namespace {

template <typename Holder>
[[noreturn]] void throw_null_holder(const Holder& holder) {
    throw exc::CKavorInternalError(format_message_keeping_errno("{} is null", holder));
}

}  // namespace

bool try_gmtime(time_t t, struct tm& out) noexcept {
    std::memset(&out, 0, sizeof out);
    return ::gmtime_r(&t, &out) != nullptr;
}

bool try_localtime(time_t t, struct tm& out) noexcept {
    std::memset(&out, 0, sizeof out);
    return ::localtime_r(&t, &out) != nullptr;
}

void gmtime_checked(time_t t, struct tm& out) {
    if (!try_gmtime(t, out)) {
        throw exc::runtime_exc_t("Failed to convert DateTime to calendar time. Time: {}", t);
    }
}

void localtime_checked(time_t t, struct tm& out) {
    if (!try_localtime(t, out)) {
        throw exc::runtime_exc_t("Failed to convert DateTime to local time. Time: {}", t);
    }
}

time_t timegm_checked(const struct tm& record) {
    struct tm copy = record;
    const time_t result = ::timegm(&copy);
    if (result == static_cast<time_t>(-1)) {
        throw exc::runtime_exc_t("Failed to convert calendar time to Unix time.");
    }
    return result;
}

bool try_timegm(const struct tm& record, time_t& out) noexcept {
    struct tm copy = record;
    const time_t result = ::timegm(&copy);
    if (result == static_cast<time_t>(-1)) {
        // timegm writes the normalised fields back only when it succeeds, so a record that now
        // reads 1969-12-31 23:59:59 was converted; a failed one keeps fields that do not (a
        // record that held that time in range cannot fail).
        const bool genuine = copy.tm_year == 69 && copy.tm_mon == 11 && copy.tm_mday == 31 &&
                             copy.tm_hour == 23 && copy.tm_min == 59 && copy.tm_sec == 59;
        if (!genuine) {
            return false;
        }
    }
    out = result;
    return true;
}

time_t timegm_exact(const struct tm& record) {
    time_t result = 0;
    if (!try_timegm(record, result)) {
        throw exc::runtime_exc_t("Failed to convert calendar time to Unix time.");
    }
    return result;
}

boost::shared_ptr<struct tm> gmtime_shared(time_t t) {
    boost::shared_ptr<struct tm> record = boost::make_shared<struct tm>();
    if (!try_gmtime(t, *record)) {
        record.reset();
    }
    return record;
}

boost::shared_ptr<struct tm> localtime_shared(time_t t) {
    boost::shared_ptr<struct tm> record = boost::make_shared<struct tm>();
    if (!try_localtime(t, *record)) {
        record.reset();
    }
    return record;
}

boost::shared_ptr<struct tm> gmtime_shared_checked(time_t t) {
    boost::shared_ptr<struct tm> record = boost::make_shared<struct tm>();
    if (!record) {
        throw_null_holder(record);
    }
    gmtime_checked(t, *record);
    return record;
}

boost::shared_ptr<struct tm> localtime_shared_checked(time_t t) {
    boost::shared_ptr<struct tm> record = boost::make_shared<struct tm>();
    if (!record) {
        throw_null_holder(record);
    }
    localtime_checked(t, *record);
    return record;
}

bool try_strftime(const struct tm& record, const std::string& format, std::string& out) {
    char buffer[256];
    const size_t length = std::strftime(buffer, sizeof buffer, format.c_str(), &record);
    if (length == 0) {
        return false;
    }
    out.assign(buffer, length);
    return true;
}

std::string ctime_string(time_t t) {
    char buffer[50] = {};
    if (::ctime_r(&t, buffer) == nullptr) {
        return std::string();
    }
    return std::string(buffer);
}

namespace detail {

double utc_offset_hours(const struct tm& utc, const struct tm& local) {
    struct tm u = utc;
    struct tm l = local;
    return std::difftime(::timegm(&l), ::timegm(&u)) / 3600.0;
}

}  // namespace detail

double get_utc_offset_hours(time_t now) {
    struct tm utc;
    gmtime_checked(now, utc);
    struct tm local;
    localtime_checked(now, local);
    return detail::utc_offset_hours(utc, local);
}

double get_utc_offset_hours() {
    return get_utc_offset_hours(std::time(nullptr));
}

long get_utc_bias_minutes(time_t now) {
    return static_cast<long>(-(get_utc_offset_hours(now) * 60.0));
}

long get_utc_bias_minutes() {
    return get_utc_bias_minutes(std::time(nullptr));
}

std::wstring get_time_iso(time_t t) {
    const boost::shared_ptr<struct tm> record = gmtime_shared_checked(t);
    // Room for six fields as wide as an int prints (sign and ten digits), five separators and
    // the end, not only for the usual 19 characters: the compiler checks that, and a year past
    // 9999 is printed whole.
    constexpr std::size_t kIntWidth = std::numeric_limits<int>::digits10 + 2;
    char buffer[6 * kIntWidth + 5 + 1] = {};
    std::snprintf(buffer, sizeof buffer, "%4lld-%02d-%02dT%02d:%02d:%02d",
                  static_cast<long long>(record->tm_year) + 1900, record->tm_mon + 1, record->tm_mday,
                  record->tm_hour, record->tm_min, record->tm_sec);
    return mb_to_wide(buffer);
}

std::wstring get_current_time_iso() {
    return get_time_iso(std::time(nullptr));
}

}  // namespace util
