#include "scheduler/time_span_ex.h"

#include <ctime>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/calendar_time.h"

namespace {

TimeSpanEx scaled(int64_t count, uint64_t unit) {
    return TimeSpanEx(static_cast<int64_t>(static_cast<uint64_t>(count) * unit));
}

}  // namespace

TimeSpanEx TimeSpanEx::FromMinutes(int64_t minutes) {
    return scaled(minutes, 60);
}

TimeSpanEx TimeSpanEx::FromHours(int64_t hours) {
    return scaled(hours, 3600);
}

TimeSpanEx TimeSpanEx::FromDays(int64_t days) {
    return scaled(days, 86400);
}

std::string TimeSpanEx::ToString(const std::string& format) const {
    struct tm record;
    if (!util::try_gmtime(static_cast<time_t>(seconds_), record)) {
        throw exc::runtime_exc_t("Failed to convert UNIX time to struct tm.");
    }
    std::string text;
    if (!util::try_strftime(record, format, text)) {
        throw exc::runtime_exc_t("Failed convert time span to string using format [%1].", format);
    }
    return text;
}
