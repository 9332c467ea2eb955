#include "scheduler/local_wall_time.h"

#include <time.h>

#include <limits>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_duration.hpp>

#include "CommonLib/text/calendar_time.h"

namespace schedulerlib {
namespace {

using boost::posix_time::ptime;

constexpr int64_t kDaySeconds = 86400;

const ptime& epoch() {
    static const ptime* const value = new ptime(boost::gregorian::date(1970, 1, 1));
    return *value;
}

// Local time minus UTC at the instant `utc`, in seconds.
int64_t offset_at(int64_t utc) {
    struct tm fields {};
    util::localtime_checked(static_cast<time_t>(utc), fields);
    return fields.tm_gmtoff;
}

}  // namespace

int64_t instant_of_local_time(const ptime& local) {
    if (local.is_special()) {
        return std::numeric_limits<int64_t>::max();
    }
    const int64_t wall = (local - epoch()).total_seconds();
    // The offsets in force a day before and a day after: a zone changes its offset at most once
    // in between.
    const int64_t before = offset_at(wall - kDaySeconds);
    const int64_t after = offset_at(wall + kDaySeconds);
    int64_t first = std::numeric_limits<int64_t>::max();
    for (const int64_t offset : {before, after}) {
        const int64_t utc = wall - offset;
        if (offset_at(utc) == offset && utc < first) {
            first = utc;
        }
    }
    if (first != std::numeric_limits<int64_t>::max()) {
        return first;
    }
    // Skipped: the zone jumped from `before` to `after` between these two instants; the start
    // comes with the jump.
    int64_t lo = wall - after;
    int64_t hi = wall - before;
    if (hi <= lo) {
        return hi;
    }
    const int64_t old_offset = offset_at(lo);
    while (hi - lo > 1) {
        const int64_t middle = lo + (hi - lo) / 2;
        if (offset_at(middle) == old_offset) {
            lo = middle;
        } else {
            hi = middle;
        }
    }
    return hi;
}

schedule_moment_t schedule_moment_of_utc(int64_t utc) {
    schedule_moment_t moment;
    moment.utc = utc;
    moment.local = epoch() + boost::posix_time::seconds(static_cast<long>(utc + offset_at(utc)));
    return moment;
}

schedule_moment_t schedule_moment_of_local(const ptime& local) {
    schedule_moment_t moment;
    moment.local = local;
    moment.utc = instant_of_local_time(local);
    return moment;
}

}  // namespace schedulerlib
