#include "service/sqlitelib/sqlite_log_section.h"

namespace sqlitelib {
namespace {

// Made before the program's threads start.
[[maybe_unused]] const logging::log_section_t& g_made_at_start = sqlite_section();

}  // namespace

logging::log_section_t& sqlite_section() {
    static logging::log_section_t* const section = new logging::log_section_t("sqlite");
    return *section;
}

}  // namespace sqlitelib
