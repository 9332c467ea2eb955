#include "NetLib/netlib/plugin_common_section.h"

namespace plug_common {

namespace {

// Made before the program's threads start.
[[maybe_unused]] const logging::log_section_t& g_made_at_start = plugin_common_section();

}  // namespace

logging::log_section_t& plugin_common_section() {
    static logging::log_section_t* const section = new logging::log_section_t("plugin_common");
    return *section;
}

}  // namespace plug_common
