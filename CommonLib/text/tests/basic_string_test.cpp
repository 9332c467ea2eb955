#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/text/basic_string.h"

using Parts = std::vector<std::string>;

TEST(CBasicStringSplit, TokensBetweenDelimiterCharacters) {
    struct Case {
        const char* text;
        const char* delimiters;
        bool keep_empty;
        bool case_sensitive;
        Parts tokens;
    } cases[] = {
        {"", "/", true, true, {}},
        {"/a/b", "/", true, true, {"", "a", "b"}},
        {"/a//b/", "/", true, true, {"", "a", "", "b"}},  // none after the last delimiter
        {"/a//b/", "/", false, true, {"a", "b"}},
        {"a,b;c", ",;", true, true, {"a", "b", "c"}},
        {"aXbxc", "x", true, true, {"aXb", "c"}},
        {"aXbxc", "x", true, false, {"a", "b", "c"}},
        {"aXbxc", "X", true, false, {"a", "b", "c"}},  // the delimiters are lower-cased too
        {",", ",", true, true, {""}},
        {"abc", "", true, true, {"abc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + c.delimiters);
        EXPECT_EQ(CBasicString::Split(c.text, c.delimiters, c.keep_empty, c.case_sensitive), c.tokens);
    }
}
