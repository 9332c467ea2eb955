#include "CommonLib/text/datetime/time_span.h"

#include <iomanip>
#include <sstream>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/calendar_time.h"
#include "CommonLib/text/datetime/calendar_time.h"
#include "CommonLib/text/datetime/date_time.h"

namespace datetime {
namespace {

// The factories wrap modulo 2^64 by contract; unsigned arithmetic keeps that defined.
int64_t wrapping_product(int64_t count, uint64_t factor) {
    return static_cast<int64_t>(static_cast<uint64_t>(count) * factor);
}

}  // namespace

TimeSpan::TimeSpan(const CDateTime& time) : seconds_(time.GetUnixTime()) {}

TimeSpan TimeSpan::FromDateTime(const CDateTime& time) {
    return TimeSpan(time);
}

TimeSpan TimeSpan::FromMinutes(int64_t minutes) {
    return TimeSpan(wrapping_product(minutes, 60u));
}

TimeSpan TimeSpan::FromHours(int64_t hours) {
    return TimeSpan(wrapping_product(hours, 3600u));
}

TimeSpan TimeSpan::FromDays(int64_t days) {
    return TimeSpan(wrapping_product(days, 86400u));
}

void TimeSpan::Split(int64_t& days, int64_t& hours, int64_t& minutes, int64_t& seconds) const {
    days = seconds_ / 86400;
    int64_t rest = seconds_ - days * 86400;
    hours = rest / 3600;
    rest -= hours * 3600;
    minutes = rest / 60;
    seconds = rest - minutes * 60;
}

void TimeSpan::SplitHours(int64_t& hours, int64_t& minutes, int64_t& seconds) const {
    int64_t days = 0;
    Split(days, hours, minutes, seconds);
    hours += days * 24;
}

int64_t TimeSpan::DiffUnitsRaw(int64_t a, int64_t b, int64_t unit) {
    return a / unit - b / unit;
}

int64_t TimeSpan::DiffUnits(const CDateTime& a, const CDateTime& b, int64_t unit) {
    int64_t first = a.GetUnixTime();
    int64_t second = b.GetUnixTime();
    if (a.IsUtc() != b.IsUtc()) {
        const int64_t offset = get_utc_offset_seconds();
        if (a.IsUtc()) {
            first += offset;
        } else {
            second += offset;
        }
    }
    return DiffUnitsRaw(first, second, unit);
}

std::string TimeSpan::ToClockString(const std::string& separator) const {
    int64_t hours = 0;
    int64_t minutes = 0;
    int64_t seconds = 0;
    SplitHours(hours, minutes, seconds);
    std::ostringstream out;
    out << std::setw(2) << std::setfill('0') << hours << separator << std::setw(2) << std::setfill('0')
        << minutes << separator << std::setw(2) << std::setfill('0') << seconds;
    return out.str();
}

std::string TimeSpan::ToString(const std::string& format) const {
    const boost::shared_ptr<struct tm> record = gmtime_shared(static_cast<time_t>(seconds_));
    std::string text;
    if (!util::try_strftime(*record, format, text)) {
        throw exc::runtime_exc_t("Failed convert TimeSpan to string using format [%1].", format);
    }
    return text;
}

}  // namespace datetime
