#include "network/net_section.h"

namespace io {
namespace net {

namespace {

// Made before the program's threads start.
[[maybe_unused]] const logging::log_section_t& g_made_at_start = net_section();

}  // namespace

logging::log_section_t& net_section() {
    static logging::log_section_t* const section = new logging::log_section_t("net");
    return *section;
}

}  // namespace net
}  // namespace io
