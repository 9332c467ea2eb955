// The operating-system identification from uname, read by the host-name functions and the
// compression helpers:
//
//   const SOsInfo os = GetOsInfo();   // os.node_name == "backup01", os.release == "6.1.0-18-amd64"
//
// No state; safe in any thread.
#pragma once

#include <string>

// The fields of uname's record, in its order, each as the kernel gives it (at most 64
// characters).
struct SOsInfo {
    std::string system_name;
    std::string node_name;
    std::string release;
    std::string version;
    std::string machine;
    std::string domain_name;
};

// uname into an SOsInfo. A failure raises posix::errno_exc_t with the message line "Unable to
// get OS info: <errno in decimal>.".
SOsInfo GetOsInfo();
