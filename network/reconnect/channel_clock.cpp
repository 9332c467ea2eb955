#include "network/reconnect/channel_clock.h"

#include <boost/make_shared.hpp>

#include "CommonLib/errors/range_cast.h"
#include "CommonLib/text/process_basics.h"
#include "CommonLib/threads/monotonic_time.h"

namespace alglib {
namespace reconnect {

namespace {

class system_clock_t : public channel_clock_t {
public:
    uint64_t monotonic_ms() override { return util::get_monotonic_time().ms; }
    uint32_t tick_count() override { return util::get_tick_count(); }
    void sleep_ms(uint32_t ms) override { synch::sleep_ms(range_cast<int32_t>(ms)); }
};

}  // namespace

boost::shared_ptr<channel_clock_t> system_channel_clock() {
    static const boost::shared_ptr<channel_clock_t> clock = boost::make_shared<system_clock_t>();
    return clock;
}

}  // namespace reconnect
}  // namespace alglib
