// The log section of the share policy reader and the task schedule converters: the service's
// section "tpx". The scheduler library sits below the service, and sections of one name write
// the same lines. Made during static initialisation and never freed.
#pragma once

#include "CommonLib/logging/log_section.h"

namespace schedulerlib {

logging::log_section_t& policy_section();

}  // namespace schedulerlib
