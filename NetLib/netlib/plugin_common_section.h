// plug_common::plugin_common_section: the log section "plugin_common" of the backup-server
// client library: the plug-in certificate verifier here, and above it the client's certificate
// checks, fingerprints, protected secrets and host helpers:
//
//   plug_common::plugin_common_section().message("Signature check passed.");
//
// One section for the process, made during static initialisation (before the program's threads
// start) and never freed, so it is safe from any thread and at any time of the process's life.
#pragma once

#include "CommonLib/logging/log_section.h"

namespace plug_common {

logging::log_section_t& plugin_common_section();

}  // namespace plug_common
