// The log section "net" of the network and transport layers (the command server's session
// factory writes its authentication lines there). Made during static initialisation and never
// freed.
#pragma once

#include "CommonLib/logging/log_section.h"

namespace kavorrpc {

logging::log_section_t& net_section();

}  // namespace kavorrpc
