// The database access layer's own log section "sqlite", made during static initialisation and
// never freed.
#pragma once

#include "CommonLib/logging/log_section.h"

namespace sqlitelib {

logging::log_section_t& sqlite_section();

}  // namespace sqlitelib
