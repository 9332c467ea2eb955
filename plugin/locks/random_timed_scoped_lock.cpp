/*
 * Turns a base wait and a random spread, both in seconds, into one absolute UTC deadline.
 */
#include "plugin/locks/random_timed_scoped_lock.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include "CommonLib/streams/random_number.h"

namespace plug_common {

boost::posix_time::ptime GetRandomLockDeadline(const lock_wait_t& wait) {
    int64_t seconds = wait.base.count();
    if (wait.spread.count() > 0) {
        // A spread of 300 draws 0 to 299, so the defaults give 600 to 899 s.
        seconds += GetRandomNumber(0, static_cast<int32_t>(wait.spread.count()));
    }
    return boost::posix_time::microsec_clock::universal_time() + boost::posix_time::seconds(seconds);
}

}  // namespace plug_common
