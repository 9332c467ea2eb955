// Readers of "/proc"-style text files whose lines hold a key, a colon and a value
// ("/proc/meminfo", "/proc/cpuinfo"), and the strict integer parser for their values:
//
//   for (const auto& pair : util::parse_procfs_file("/proc/meminfo")) {
//       ... pair.first == "MemTotal", pair.second == "16303816 kB" ...
//   }
//   util::parse_integer("524288");   // 524288; "42 kB" throws
//
// No state; safe in any thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace util {

using procfs_pairs_t = std::vector<std::pair<std::string, std::string>>;

// One pair per line holding a ":", in file order: the text before the first ":" and the text
// after it, both trimmed of blanks, tabs, carriage returns and line feeds; lines without ":"
// are skipped. The whole file is read, however long ("/proc" files report no size). Failures
// carry the trace lines "Failed to read whole content of the file. Filepath: [%1]" (reading)
// and "Failed to parse Linux ProcFs style file. Filepath: [%1]" (always).
procfs_pairs_t parse_procfs_file(const std::string& path);

// An unsigned 64-bit number from decimal digits only. An empty text or a first character that
// is no digit: exc::runtime_exc_t with the C library's text for EINVAL; a value above
// 2^64 - 1: for ERANGE; digits followed by anything: "Only part of the string is parsed as a
// number. ParsedNumber: [%1], String: [%2]". Every failure carries the trace line "Failed to
// parse string as integer. String: [%1]".
uint64_t parse_integer(const std::string& text);

}  // namespace util
