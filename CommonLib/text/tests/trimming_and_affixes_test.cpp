/*
 * Checks trimming, case-insensitive affix tests and removal, and replacement, each for narrow and
 * wide strings. The tables are written once in ASCII, and the Wide helper turns their entries into
 * arguments and expected values for the wide functions, so both families are held to the same
 * results.
 */
#include <string>

#include <gtest/gtest.h>

#include "CommonLib/text/trimming_and_affixes.h"

namespace {

// Each char is widened on its own, which is right for ASCII only. A byte above 0x7F would not be
// decoded and could turn negative where char is signed.
std::wstring Wide(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

}  // namespace

// The second argument is a set of characters, not a string to match: with the set x, xaxbx loses
// both ends but keeps the inner x. A text made up of the set alone becomes empty, and an empty set
// removes nothing.
TEST(StrTrim, BothEndsOfTheSet) {
    struct Case {
        const char* text;
        const char* set;
        const char* trimmed;
    } cases[] = {
        {"  key =", " \t=", "key"},  {" \t\r\n", " \t\r\n", ""}, {"abc", "", "abc"}, {"xaxbx", "x", "axb"},
        {"\t a b \t", " \t", "a b"}, {"   ", " \t", ""},         {" a ", "", " a "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(util::str_trim(c.text, c.set), c.trimmed);
        EXPECT_EQ(util::wstr_trim(Wide(c.text), Wide(c.set)), Wide(c.trimmed));
    }
    EXPECT_EQ(util::str_trim_left("xxa", "x"), "a");
    EXPECT_EQ(util::str_trim_left("", "x"), "");
    EXPECT_EQ(util::wstr_trim_right(L"axx", L"x"), L"a");
    EXPECT_EQ(util::wstr_trim_left(L"  a ", L""), L"  a ");
}

// An affix longer than the text is simply absent, as with ab and abc. Removal takes one
// occurrence, so xx without X is x, and what remains keeps its own case. The empty affix is
// present at both ends, and removing it changes nothing.
TEST(StrAffixes, CaseInsensitiveLengthCheckedAndRemovedOnlyWhenPresent) {
    struct Case {
        const char* text;
        const char* affix;
        bool starts;
        bool ends;
        const char* without_prefix;
        const char* without_suffix;
    } cases[] = {
        {"Content-Type", "content-", true, false, "Type", "Content-Type"},
        {"a.TXT", ".txt", false, true, "a.TXT", "a"},
        {"a.LOG", ".log", false, true, "a.LOG", "a"},
        {"g", ".log", false, false, "g", "g"},
        {"NFS3://x", "nfs3://", true, false, "x", "NFS3://x"},
        {"ab", "abc", false, false, "ab", "ab"},
        {"Key-Name", "key-", true, false, "Name", "Key-Name"},
        {"xx", "X", true, true, "x", "x"},
        {"abc", "", true, true, "abc", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.affix);
        EXPECT_EQ(util::str_starts_with_nocase(c.text, c.affix), c.starts);
        EXPECT_EQ(util::str_ends_with_nocase(c.text, c.affix), c.ends);
        EXPECT_EQ(util::str_remove_prefix_nocase(c.text, c.affix), c.without_prefix);
        EXPECT_EQ(util::str_remove_suffix_nocase(c.text, c.affix), c.without_suffix);
        EXPECT_EQ(util::wstr_remove_prefix_nocase(Wide(c.text), Wide(c.affix)), Wide(c.without_prefix));
        EXPECT_EQ(util::wstr_remove_suffix_nocase(Wide(c.text), Wide(c.affix)), Wide(c.without_suffix));
    }
    EXPECT_TRUE(util::str_starts_with_nocase("abc", "AB", 2));
    EXPECT_TRUE(util::wstr_starts_with_nocase(L"\\\\?\\unc\\x", L"\\\\?\\UNC"));
    EXPECT_TRUE(util::wstr_ends_with_nocase(L"DIR\\", L"\\"));
}

// After a match the search goes on behind it: in aaa the pattern aa matches at 0, one a is left,
// and the result is ba. Replacing a by aa gives six letters because inserted text is skipped;
// searching it again would never end. An empty pattern leaves the text as it is.
TEST(StrReplaceAll, LeftToRightWithoutOverlapsAndNeverSearchingTheReplacement) {
    struct Case {
        const char* text;
        const char* pattern;
        const char* replacement;
        const char* expected;
    } cases[] = {
        {"a.b.c", ".", "::", "a::b::c"}, {"aaa", "aa", "b", "ba"},  {"", "a", "b", ""},
        {"aaa", "a", "aa", "aaaaaa"},    {"a-b-c", "-", "", "abc"}, {"abc", "", "x", "abc"},
        {"x/y", "/", "\\", "x\\y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
        EXPECT_EQ(util::str_replace_all(c.text, c.pattern, c.replacement), c.expected);
        EXPECT_EQ(util::wstr_replace_all(Wide(c.text), Wide(c.pattern), Wide(c.replacement)),
                  Wide(c.expected));
    }
}
