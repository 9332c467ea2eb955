/*
 * Checks exact output for single arguments and whole command lines: text made of safe characters
 * stays bare, anything else goes inside single quotes.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/threads/shell_quote.h"

TEST(QuoteShellArgument, QuotesAllButTheSafeCharacters) {
    struct Case {
        std::string argument;
        // A single quote cannot appear inside single quotes, so the string is closed, the quote is
        // put in double quotes, and the string is reopened: it's becomes 'it' then "'" then 's'.
        // The NUL case passes lengths 8 and 10, since a plain literal would end at the NUL.
        std::string quoted;
    } cases[] = {
        {"", ""},
        {"%+,-./0123456789:=@ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz",
         "%+,-./0123456789:=@ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz"},
        {"it's", "'it'\"'\"'s'"},
        {"a b", "'a b'"},
        {"$HOME", "'$HOME'"},
        {"x;rm -rf /", "'x;rm -rf /'"},
        {"''", "''\"'\"''\"'\"''"},
        {std::string("nul\0byte", 8), std::string("'nul\0byte'", 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(posix::quote_shell_argument(c.argument), c.quoted);
    }
}

TEST(JoinCommandLine, QuotesPathAndArguments) {
    EXPECT_EQ(posix::join_command_line("/opt/my tools/x", {"-l", "a b", "it's"}),
              "'/opt/my tools/x' -l 'a b' 'it'\"'\"'s'");
    EXPECT_EQ(posix::join_command_line("/bin/true", {}), "/bin/true");
}
