// The service's own log section "tpx": the agent processes, the commanders and the storage
// operations write there.
//
//   service::tpx_section().message("%1 agent started: %2", "ZfsAgent", pid);
//
// Built on first use and never freed, so threads still running at exit can write through it; at
// exit it is marked destroyed and writes nothing more. Safe from any thread.
#pragma once

#include "CommonLib/logging/log_section.h"

namespace service {

logging::log_section_t& tpx_section();

}  // namespace service
