// The local host's identity: its address and its names, the one home of host names:
//
//   io::net::GetLocalHostName();          // "backup01" (the node name of uname)
//   io::net::GetSystemHostName();         // gethostname, "localhost" when that fails
//   io::net::GetLocalHostAddress();       // "192.0.2.10": the host database's first IPv4 address
//
// No state; any thread may call them (the host database is read through the reentrant call).
#pragma once

#include <string>

namespace io {
namespace net {

// The first IPv4 address that the host database (gethostbyname_r) gives for the empty host name,
// dotted. Nothing found: exc::runtime_exc_t "Failed to resolve local host address.".
std::string GetLocalHostAddress();
// gethostname into a 255-byte buffer; "localhost" when it fails.
std::string GetSystemHostName();
// The node name of GetOsInfo; its failure passes.
std::string GetLocalHostName();
// GetLocalHostName; a failure is written as the error "Failed to get hostname" with it on the
// general section, and the result is then "".
std::string GetLocalHostNameNoThrow();

}  // namespace net
}  // namespace io
