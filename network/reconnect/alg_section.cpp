#include "network/reconnect/alg_section.h"

namespace alglib {
namespace reconnect {

namespace {

// Made before the program's threads start.
[[maybe_unused]] const logging::log_section_t& g_made_at_start = alg_section();

}  // namespace

logging::log_section_t& alg_section() {
    static logging::log_section_t* const section = new logging::log_section_t("alg");
    return *section;
}

}  // namespace reconnect
}  // namespace alglib
