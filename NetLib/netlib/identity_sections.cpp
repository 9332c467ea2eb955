#include "NetLib/netlib/identity_sections.h"

namespace netlib {

namespace {

// Made before the program's threads start.
[[maybe_unused]] const logging::log_section_t& g_iden_made_at_start = iden_section();
[[maybe_unused]] const logging::log_section_t& g_cryptlib_made_at_start = cryptlib_section();

}  // namespace

logging::log_section_t& iden_section() {
    static logging::log_section_t* const section = new logging::log_section_t("iden");
    return *section;
}

logging::log_section_t& cryptlib_section() {
    static logging::log_section_t* const section = new logging::log_section_t("cryptlib");
    return *section;
}

}  // namespace netlib
