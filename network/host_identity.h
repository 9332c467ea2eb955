// The local host's identity: its address and its names, the one home of host names:
//
//   io::net::GetLocalHostName();          // "backup01" (the node name of uname)
//   io::net::GetSystemHostName();         // gethostname, "localhost" when that fails
//   io::net::GetLocalHostAddress();       // "192.0.2.10": the host database's first IPv4 address
//   io::net::GetHostName(true);           // "backup01.example.com": gethostname, canonical
//   io::net::GetDomainName();             // "example.com"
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
// gethostname into a 256-byte buffer; its failure raises exc::runtime_exc_t "Unable to get host
// name: %1." (strerror). With `canonical`, the canonical name of the first getaddrinfo result
// (AI_CANONNAME, any family) replaces it; when resolution fails the plain name stays, unreported.
std::string GetHostName(bool canonical = false);
// What follows the first "." of the canonical GetHostName; "" for a name without one. Failures of
// GetHostName pass on.
std::string GetDomainName();
// The node name of GetOsInfo; its failure passes.
std::string GetLocalHostName();
// GetLocalHostName; a failure is written as the error "Failed to get hostname" with it on the
// general section, and the result is then "".
std::string GetLocalHostNameNoThrow();

}  // namespace net
}  // namespace io
