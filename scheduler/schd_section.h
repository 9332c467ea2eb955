// The log section "schd" of the job engine and the computable schedule tasks. Made during static
// initialisation and never freed, so the engine's worker can still log while the process ends.
//
//   schedulerlib::schd_section().message("Task is scheduled at [%1].", text);
#pragma once

#include "CommonLib/logging/log_section.h"

namespace schedulerlib {

logging::log_section_t& schd_section();

}  // namespace schedulerlib
