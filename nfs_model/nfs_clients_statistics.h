// NfsClientsStatistics: the NFS agent's client statistics - for each client address (in byte
// order) the number of successful mount authentications seen in the requested period.
#pragma once

#include <cstdint>
#include <map>
#include <string>

using NfsClientsStatistics = std::map<std::string, uint64_t>;
