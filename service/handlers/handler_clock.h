// The clock the handlers read: the current time, unless a test sets another. Set it before any
// handler runs and put the real one back after: the handlers read it without a lock.
//
//   handlers::set_handler_clock([] { return util::CDateTime(1709647629); });
#pragma once

#include <functional>

#include "CommonLib/text/date_time.h"

namespace handlers {

using clock_function_t = std::function<util::CDateTime()>;

// util::CDateTime::Now unless set.
util::CDateTime handler_now();
// An empty clock puts util::CDateTime::Now back.
void set_handler_clock(clock_function_t clock);

}  // namespace handlers
