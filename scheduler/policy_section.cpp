#include "scheduler/policy_section.h"

namespace schedulerlib {
namespace {

// Made before the program's threads start.
[[maybe_unused]] const logging::log_section_t& g_made_at_start = policy_section();

}  // namespace

logging::log_section_t& policy_section() {
    static logging::log_section_t* const section = new logging::log_section_t("tpx");
    return *section;
}

}  // namespace schedulerlib
