#include "CommonLib/threads/shell_quote.h"

#include <cstring>

namespace posix {
namespace {

bool is_safe(char c) {
    static const char kSafe[] = "%+,-./0123456789:=@ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
    return c != '\0' && std::strchr(kSafe, c) != nullptr;
}

}  // namespace

std::string quote_shell_argument(const std::string& argument) {
    bool safe = true;
    for (const char c : argument) {
        if (!is_safe(c)) {
            safe = false;
            break;
        }
    }
    if (safe) {
        return argument;
    }
    std::string quoted = "'";
    for (const char c : argument) {
        if (c == '\'') {
            quoted += "'\"'\"'";
        } else {
            quoted.push_back(c);
        }
    }
    quoted.push_back('\'');
    return quoted;
}

std::string join_command_line(const std::string& path, const std::vector<std::string>& arguments) {
    std::string line = quote_shell_argument(path);
    for (const std::string& argument : arguments) {
        line.push_back(' ');
        line += quote_shell_argument(argument);
    }
    return line;
}

}  // namespace posix
