// Command lines as a shell would read them, for log lines that an operator can paste:
//
//   posix::quote_shell_argument("it's");               // 'it'"'"'s'
//   posix::join_command_line("/bin/ls", {"-l", "a b"}); // /bin/ls -l 'a b'
//
// Pure functions; any thread may call them.
#pragma once

#include <string>
#include <vector>

namespace posix {

// The argument unchanged when every character is one of the 72 safe characters
// "%+,-./0123456789:=@ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz" (an empty
// argument stays empty); otherwise between single quotes, each inner single quote written
// as the five characters '"'"'.
std::string quote_shell_argument(const std::string& argument);

// The quoted path, then for each argument one blank and the quoted argument.
std::string join_command_line(const std::string& path, const std::vector<std::string>& arguments);

}  // namespace posix
