/*
 * Turns Unix seconds into broken-down UTC or local records and derives the local zone's offset by
 * comparing the two records of one instant. A failed UTC conversion throws, while the plain local
 * one returns an empty pointer that its `detail` wrapper turns into an exception.
 */
#include "CommonLib/text/datetime/calendar_time.h"

#include <cerrno>
#include <exception>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/text/calendar_time.h"
#include "CommonLib/threads/errno_exc.h"

namespace datetime {

boost::shared_ptr<struct tm> gmtime_shared(time_t t) {
    boost::shared_ptr<struct tm> record = boost::make_shared<struct tm>();
    detail::gmtime_required(t, *record);
    return record;
}

boost::shared_ptr<struct tm> localtime_shared(time_t t) {
    boost::shared_ptr<struct tm> record;
    try {
        record = boost::make_shared<struct tm>();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to convert struct tm to UNIX time.", e);
    }
    if (!util::try_localtime(t, *record)) {
        record.reset();
    }
    return record;
}

namespace detail {

void gmtime_required(time_t t, struct tm& out) {
    if (!util::try_gmtime(t, out)) {
        throw posix::errno_exc_t("Failed to convert UNIX time to struct tm", errno);
    }
}

boost::shared_ptr<struct tm> localtime_required(time_t t) {
    boost::shared_ptr<struct tm> record = localtime_shared(t);
    if (!record) {
        throw posix::errno_exc_t("Failed to convert UNIX time to local struct tm", errno);
    }
    return record;
}

}  // namespace detail

double get_utc_offset_hours(time_t t) {
    try {
        const boost::shared_ptr<struct tm> utc = gmtime_shared(t);
        // Both records must come from the same `t`; read as plain calendar times, 12:00 local
        // against 10:00 UTC gives 2.0.
        const boost::shared_ptr<struct tm> local = detail::localtime_required(t);
        return util::detail::utc_offset_hours(*utc, *local);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("CDateTime: Failed to get UTC offset.", e);
    }
}

double get_utc_offset_hours() {
    return get_utc_offset_hours(std::time(nullptr));
}

int64_t get_utc_offset_seconds(time_t t) {
    // Quarter-hour offsets are exact in binary, so 5.75 * 3600.0 is exactly 20700 and the cast
    // drops nothing.
    return static_cast<int64_t>(get_utc_offset_hours(t) * 3600.0);
}

int64_t get_utc_offset_seconds() {
    return get_utc_offset_seconds(std::time(nullptr));
}

}  // namespace datetime
