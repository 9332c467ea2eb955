// The two framing lines of the command and result log dumps, for this library only: a command
// dump opens with the solid line and closes with the dashed one, a result dump the other way
// round, so a command followed by its result reads as one block.
#pragma once

#include <string>

namespace mtl {
namespace detail {

// 79 "-" and a line feed.
inline const std::string& solid_dump_line() {
    static const std::string line = std::string(79, '-') + "\n";
    return line;
}

// 40 "-" separated by single blanks (79 characters) and a line feed.
inline const std::string& dashed_dump_line() {
    static const std::string line = [] {
        std::string text = "-";
        for (int i = 1; i < 40; ++i) {
            text += " -";
        }
        return text + "\n";
    }();
    return line;
}

}  // namespace detail
}  // namespace mtl
