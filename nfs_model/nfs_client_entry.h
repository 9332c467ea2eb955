// SNfsClientEntry: one client of an NFS export - the host pattern as exportfs and /etc/exports
// spell it, and its options.
//
//   SNfsClientEntry entry{"10.0.0.0/24", {{"rw", ""}, {"sec", "sys"}}};
//   if (entry == other) ...
//
// A plain value record, shared by the service's NFS commander and the NFS agent.
#pragma once

#include <map>
#include <string>

struct SNfsClientEntry {
    // Option name to value. A flag option (rw) has an empty value; a valued option (sec=sys)
    // keeps the name and the value without the "=". Names are unique and kept in byte order.
    using options_t = std::map<std::string, std::string>;

    // The host pattern (a name, an address, a network, a wildcard such as "*"), byte for byte.
    std::string client;
    options_t options;
};

// Equal client texts and equal option maps (same names, same values), compared byte for byte
// without case folding.
bool operator==(const SNfsClientEntry& a, const SNfsClientEntry& b);
bool operator!=(const SNfsClientEntry& a, const SNfsClientEntry& b);
