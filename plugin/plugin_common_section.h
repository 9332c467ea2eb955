// plug_common::plugin_common_section: the log section "plugin_common" of the plug-in side of the
// backup-server client: the plug-in configuration files, their locks and their values:
//
//   plug_common::plugin_common_section().verbose("Loading config file [%1]", path);
//
// One section for the process, made during static initialisation (before the program's threads
// start) and never freed, so it is safe from any thread and at any time of the process's life.
#pragma once

#include "CommonLib/logging/log_section.h"

namespace plug_common {

logging::log_section_t& plugin_common_section();

}  // namespace plug_common
