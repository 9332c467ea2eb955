// The log sections of the identity code: netlib::iden_section ("iden") for the identity-service
// authentication, its authenticators and the HTTPS client's request warnings, and
// netlib::cryptlib_section ("cryptlib") for the NTLM library interface:
//
//   netlib::iden_section().message("Using [%1] authenticator.", name);
//
// One section each for the process, made during static initialisation (before the program's
// threads start) and never freed, so they are safe from any thread at any time.
#pragma once

#include "CommonLib/logging/log_section.h"

namespace netlib {

logging::log_section_t& iden_section();
logging::log_section_t& cryptlib_section();

}  // namespace netlib
