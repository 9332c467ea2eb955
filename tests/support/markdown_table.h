// The cells of a Markdown table's row, for the tests that hold a document's table to the code
// (the README's settings, options and paths, the signals of docs/operations.md):
//
//   test_support::markdown_table_cells("| `FipsMode` | `true` | boolean |");   // {"FipsMode", "true",
//   "boolean"}
//   test_support::markdown_table_rows(readme, "### Where its files are");   // the rows' cells
#pragma once

#include <sstream>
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

// The cells of each row of the tables below the heading line `heading` (exactly that line), up to
// the next heading of its level or above; the header rows and their rules are left out.
inline std::vector<std::vector<std::string>> markdown_table_rows(const std::string& text,
                                                                 const std::string& heading) {
    const size_t level = heading.find_first_not_of('#');
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    bool header = true;
    while (std::getline(in, line)) {
        if (line.rfind('#', 0) == 0) {
            const size_t line_level = line.find_first_not_of('#');
            if (line == heading) {
                inside = true;
            } else if (line_level <= level && line_level != std::string::npos && line[line_level] == ' ') {
                inside = false;
            }
            continue;
        }
        if (!inside || line.rfind("|", 0) != 0) {
            header = true;  // a table's first row is its header
            continue;
        }
        std::vector<std::string> cells = markdown_table_cells(line);
        const bool rule = !cells.empty() && cells[0].find_first_not_of("-: ") == std::string::npos;
        if (!header && !rule) {
            rows.push_back(std::move(cells));
        }
        header = false;
    }
    return rows;
}

}  // namespace test_support
