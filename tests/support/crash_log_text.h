// Reading what the signal handlers wrote: a small file's whole text (file_text.h), its lines,
// and a crash-log line without its prefix, so that tests assert the fixed part of each record:
//
//   "[14.12.2025 23:10:05.042 UTC] <1402...> sig  | SIGTERM. Received signal [15] ..."
//   test_support::crash_line_body(line) == "SIGTERM. Received signal [15] ..."
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/file_text.h"

namespace test_support {

// The lines of `text` without their "\n"; a last line without one counts too.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A crash-log line from its level text on: time stamp, thread and " sig  | " cut off. A line
// without that prefix comes back whole.
inline std::string crash_line_body(const std::string& line) {
    static const std::string kColumn = " sig  | ";
    const size_t at = line.find(kColumn);
    return at == std::string::npos ? line : line.substr(at + kColumn.size());
}

// crash_line_body of every line of `text`.
inline std::vector<std::string> crash_line_bodies(const std::string& text) {
    std::vector<std::string> bodies;
    for (const std::string& line : lines_of(text)) {
        bodies.push_back(crash_line_body(line));
    }
    return bodies;
}

}  // namespace test_support
