// The cells of a Markdown table's row, for the tests that hold a document's table to the code
// (the README's settings and options):
//
//   test_support::markdown_table_cells("| `FipsMode` | `true` | boolean |");   // {"FipsMode", "true",
//   "boolean"}
#pragma once

#include <string>
#include <vector>

namespace test_support {

// The cells of one "| a | b | ... |" line, trimmed, without the backticks that mark code; "\|"
// stays inside its cell.
inline std::vector<std::string> markdown_table_cells(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    for (size_t at = 1; at < line.size(); ++at) {
        if (line[at] == '|' && line[at - 1] != '\\') {
            const size_t first = cell.find_first_not_of(' ');
            const size_t last = cell.find_last_not_of(' ');
            cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
            cell.clear();
        } else if (line[at] != '`') {
            cell += line[at];
        }
    }
    return cells;
}

}  // namespace test_support
