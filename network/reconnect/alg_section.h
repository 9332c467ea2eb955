// The log section "alg" of the reconnectable channel. Made during static initialisation and never
// freed, so the channel's threads may write to it until the process ends.
#pragma once

#include "CommonLib/logging/log_section.h"

namespace alglib {
namespace reconnect {

logging::log_section_t& alg_section();

}  // namespace reconnect
}  // namespace alglib
