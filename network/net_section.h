// io::net::net_section: the log section "net" of the network and transport layers: the IP
// socket's binding and retries, the kRPC transport, the command server's session factory and,
// as they come, the HTTP and revocation code above them:
//
//   io::net::net_section().message("Accepting new ssl mtl client");
//
// One section for the process, made during static initialisation (before the program's threads
// start) and never freed, so it is safe from any thread and at any time of the process's life.
#pragma once

#include "CommonLib/logging/log_section.h"

namespace io {
namespace net {

logging::log_section_t& net_section();

}  // namespace net
}  // namespace io
