// The service's log section "tpx": the storage manager, the commanders and agent processes, the
// method handlers and the database operations write to it. Made during static initialisation
// and never freed.
//
//   logging::trace_t trace(service::tpx_section(), "Database: store share");
#pragma once

#include "CommonLib/logging/log_section.h"

namespace service {

logging::log_section_t& tpx_section();

}  // namespace service
