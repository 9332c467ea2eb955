#include "CommonLib/text/filetime.h"

#include <cerrno>
#include <iomanip>
#include <sstream>

#include "CommonLib/errors/from_text.h"
#include "CommonLib/files/file_time_conversion.h"
#include "CommonLib/text/calendar_time.h"
#include "CommonLib/text/datetime/calendar_time.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/threads/errno_exc.h"

bool FILETIME::operator<(const FILETIME& other) const {
    if (dwHighDateTime != other.dwHighDateTime) {
        return dwHighDateTime < other.dwHighDateTime;
    }
    return dwLowDateTime < other.dwLowDateTime;
}

bool FILETIME::operator>(const FILETIME& other) const {
    return other < *this;
}

bool FILETIME::operator<=(const FILETIME& other) const {
    return !(other < *this);
}

bool FILETIME::operator==(const FILETIME& other) const {
    return dwLowDateTime == other.dwLowDateTime && dwHighDateTime == other.dwHighDateTime;
}

namespace util {

uint64_t filetime_to_ticks(const FILETIME& time) {
    return static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

FILETIME filetime_from_ticks(uint64_t ticks) {
    FILETIME time;
    time.dwLowDateTime = static_cast<uint32_t>(ticks);
    time.dwHighDateTime = static_cast<uint32_t>(ticks >> 32);
    return time;
}

void get_system_time_as_filetime(FILETIME& out) {
    timeval now{};
    ::gettimeofday(&now, nullptr);
    out = filetime_from_ticks(timeval_to_filetime(now));
}

void get_local_time_as_filetime(FILETIME& out) {
    timeval now{};
    ::gettimeofday(&now, nullptr);
    get_local_time_as_filetime(out, now);
}

void get_local_time_as_filetime(FILETIME& out, const timeval& now) {
    struct tm local;
    localtime_checked(now.tv_sec, local);
    timeval wall = now;
    wall.tv_sec = timegm_exact(local);
    out = filetime_from_ticks(timeval_to_filetime(wall));
}

uint64_t filetime_to_ms(const FILETIME& time) {
    return filetime_to_ticks(time) / kFiletimeTicksPerMs;
}

uint64_t filetime_to_seconds(const FILETIME& time) {
    return filetime_to_ticks(time) / kFiletimeTicksPerSecond;
}

time_t filetime_to_unix_time(const FILETIME& time) {
    return static_cast<time_t>(filetime_to_seconds(time)) - kFiletimeEpochSeconds;
}

FILETIME& filetime_add_ms(FILETIME& time, uint64_t ms) {
    time = filetime_from_ticks(filetime_to_ticks(time) + ms * kFiletimeTicksPerMs);
    return time;
}

FILETIME& filetime_sub_ms(FILETIME& time, uint64_t ms) {
    time = filetime_from_ticks(filetime_to_ticks(time) - ms * kFiletimeTicksPerMs);
    return time;
}

FILETIME& filetime_sub_seconds(FILETIME& time, uint64_t seconds) {
    time = filetime_from_ticks(filetime_to_ticks(time) - seconds * kFiletimeTicksPerSecond);
    return time;
}

std::string filetime_to_string(const FILETIME& time) {
    const boost::shared_ptr<struct tm> record = datetime::gmtime_shared(filetime_to_unix_time(time));
    if (!record) {
        throw posix::errno_exc_t("Failed to convert time to readable format", errno);
    }
    std::ostringstream out;
    out << record->tm_mday << '/' << record->tm_mon + 1 << '/'
        << static_cast<long long>(record->tm_year) + 1900 << ' ' << std::setw(2) << std::setfill('0')
        << record->tm_hour << ':' << std::setw(2) << std::setfill('0') << record->tm_min << ':'
        << std::setw(2) << std::setfill('0') << record->tm_sec;
    return out.str();
}

std::string filetime_to_pair_string(const FILETIME& time) {
    return util::to_string(time.dwHighDateTime) + ":" + util::to_string(time.dwLowDateTime);
}

void filetime_from_string(const std::string& text, FILETIME& out) {
    const size_t colon = text.find(':');
    unsigned int high = 0;
    unsigned int low = 0;
    if (colon == std::string::npos) {
        from_text(text, high);
        from_text(text, low);
    } else {
        from_text(text.substr(0, colon), high);
        from_text(text.substr(colon + 1), low);
    }
    out.dwHighDateTime = high;
    out.dwLowDateTime = low;
}

}  // namespace util
