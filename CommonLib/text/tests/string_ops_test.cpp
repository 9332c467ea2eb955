#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/text/string_ops.h"

namespace {

constexpr size_t npos = std::string::npos;

}  // namespace

TEST(StrNoCase, ComparesWholeTextsUpToAnEmbeddedZero) {
    EXPECT_TRUE(util::str_equal_nocase("Content-Length", "content-length"));
    EXPECT_FALSE(util::str_equal_nocase("a", "a "));
    EXPECT_TRUE(util::str_equal_nocase(std::string("ab\0x", 4), std::string("AB\0y", 4)));
    EXPECT_LT(util::str_compare_nocase("alpha", "BETA"), 0);
    EXPECT_EQ(util::str_compare_nocase("Share", "sHARE"), 0);
    EXPECT_TRUE(util::wstr_equal_nocase(L"Dataset", L"DATASET"));
    EXPECT_GT(util::wstr_compare_nocase(L"b", L"A"), 0);
}

TEST(StrNoCase, FindBeginsAfterTheGivenPosition) {
    struct Case {
        const char* text;
        const char* needle;
        size_t pos;  // npos: the form without a position
        size_t expected;
    } cases[] = {
        {"Hello World", "WORLD", npos, 6},
        {"abc", "abcd", npos, npos},
        {"abc", "", npos, 0},
        {"a'b'c", "'", 1, 3},  // the search begins at 2
        {"a'b'c", "'", 3, npos},
        {"''", "'", 0, 1},
        {"''", "'", 1, npos},  // pos + 1 = 2 lies beyond n - m = 1
        {"abc", "", 0, 1},
        {"abc", "b", npos - 1, npos},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.needle + " / " + std::to_string(c.pos));
        if (c.pos == npos) {
            EXPECT_EQ(util::str_find_nocase(c.text, c.needle), c.expected);
        } else {
            EXPECT_EQ(util::str_find_nocase(c.text, c.needle, c.pos), c.expected);
        }
    }
    EXPECT_EQ(util::wstr_find_nocase(L"Hello World", L"wORLD"), 6u);
    EXPECT_EQ(util::wstr_find_nocase(L"a'b'c", L"'", 1), 3u);
    EXPECT_EQ(util::wstr_find_nocase(L"''", L"'", 1), npos);
}

TEST(StrNoCase, AffixAtEitherEnd) {
    EXPECT_TRUE(util::str_has_affix_nocase("config.XML", ".xml", true));
    EXPECT_FALSE(util::str_has_affix_nocase("config.XML", ".xml", false));
    EXPECT_TRUE(util::str_has_affix_nocase("Pool/share", "POOL", false));
    EXPECT_FALSE(util::str_has_affix_nocase("ab", "abc", false));
    EXPECT_FALSE(util::str_has_affix_nocase("ab", "abc", true));
    EXPECT_TRUE(util::str_contains("abc", ""));
    EXPECT_FALSE(util::str_contains("abc", "B"));
    EXPECT_TRUE(util::wstr_contains(L"abc", L"bc"));
}

TEST(StrTransforms, TrimRemoveCountRepeatPad) {
    EXPECT_EQ(util::str_trim_right("value \t\r\n", " \t\r\n"), "value");
    EXPECT_EQ(util::str_trim_right("   ", " \t\r\n"), "");
    EXPECT_EQ(util::str_trim_right("value  ", ""), "value  ");
    EXPECT_EQ(util::str_trim_right(" a b ", " "), " a b");
    EXPECT_EQ(util::str_remove_char("a-b-c", '-'), "abc");
    EXPECT_EQ(util::str_remove_chars("a-b_c", "_-"), "abc");
    EXPECT_EQ(util::str_count_char("a,b,,c", ','), 3u);
    EXPECT_EQ(util::wstr_count_char(L"a,b", L','), 1u);
    EXPECT_EQ(util::str_repeat("ab", 3), "ababab");
    EXPECT_EQ(util::str_repeat("ab", 0), "");
    EXPECT_EQ(util::str_repeat("ab", -2), "");
    EXPECT_EQ(util::str_pad_left("7", 3), "  7");
    EXPECT_EQ(util::str_pad_left("1234", 3), "1234");
    EXPECT_EQ(util::str_from_cstr(nullptr), "<null>");
    EXPECT_EQ(util::str_from_cstr(""), "");
    EXPECT_EQ(util::crlf(), "\r\n");
    EXPECT_TRUE(util::is_ascii('\x7f'));
    EXPECT_FALSE(util::is_ascii('\x80'));
    EXPECT_EQ(util::str_to_upper("share-01"), "SHARE-01");
    EXPECT_EQ(util::str_to_lower("Caf\xc3\x89"), "caf\xc3\x89");  // bytes of UTF-8 stay as they are
    EXPECT_EQ(util::wstr_to_lower(L"ABC"), L"abc");
    EXPECT_EQ(util::wstr_to_upper(L"abc"), L"ABC");
}

TEST(StrJoin, JoinsWithSeparatorsOnlyBetweenItems) {
    EXPECT_EQ(util::str_join({}, "/"), "");
    EXPECT_EQ(util::str_join({"a"}, "/"), "a");
    EXPECT_EQ(util::str_join({"a", "b", "c"}, "/"), "a/b/c");
    EXPECT_EQ(util::wstr_join({L"a", L"b"}, L", "), L"a, b");
    EXPECT_EQ(util::str_join_comma({"a", "b"}, false), "a, b");
    EXPECT_EQ(util::str_join_comma({"a", "b"}, true), "{a}, {b}");
    EXPECT_EQ(util::str_join_comma({}, true), "");
}

TEST(BoolText, OnlyFalseAndZeroAreFalse) {
    EXPECT_EQ(util::bool_to_string(true), "true");
    EXPECT_EQ(util::bool_to_string(false), "false");
    EXPECT_EQ(util::bool_to_wstring(false), L"false");
    struct Case {
        const char* text;
        bool expected;
    } cases[] = {{"FALSE", false}, {"false", false}, {"0", false},   {"", true},  {"no", true},
                 {"off", true},    {"1", true},      {"TRUE", true}, {"00", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(util::parse_bool(c.text), c.expected);
    }
}

TEST(FileNameChars, AllSixteenInvalidCharactersAreRemoved) {
    EXPECT_EQ(util::remove_invalid_filename_chars("my:file?.txt"), "myfiletxt");
    EXPECT_EQ(util::remove_invalid_filename_chars("~\"#%&*:<>?/\\{|}.ok"), "ok");
    EXPECT_FALSE(util::has_invalid_filename_chars("backup_2024-01"));
    for (const char c : std::string(util::kInvalidFilenameChars)) {
        SCOPED_TRACE(std::string(1, c));
        EXPECT_TRUE(util::has_invalid_filename_chars(std::string("a") + c + "b"));
    }
    EXPECT_EQ(std::string(util::kInvalidFilenameChars).size(), 16u);
}

TEST(XmlText, EscapeKeepsOnlyRunsOfLettersAndDigits) {
    struct Case {
        const char* text;
        bool keep_entities;
        const char* expected;
    } cases[] = {
        {"a<b & 'c'", false, "a&lt;b &amp; &apos;c&apos;"},
        {"\"x\" > y", false, "&quot;x&quot; &gt; y"},
        {"x &amp; y & z", true, "x &amp; y &amp; z"},  // the second '&' finds no ';'
        {"x &amp; y & z", false, "x &amp;amp; y &amp; z"},
        {"&#38;", true, "&amp;#38;"},
        {"&nbsp;&lt;", true, "&nbsp;&lt;"},
        {"a & b;", true, "a &amp; b;"},  // the blank is not an allowed byte of a run
        {"", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(util::xml_escape(c.text, c.keep_entities), c.expected);
    }
}

TEST(XmlText, UnescapeDecodesOnceIgnoringCase) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"&lt;a&GT; &Amp; &unknown; &#38;", "<a> & &unknown; &#38;"},
        {"a & b", "a & b"},
        {"&amp;lt;", "&lt;"},
        {"&QUOT;&apos;", "\"'"},
        {"tail &lt", "tail &lt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(util::xml_unescape(c.text), c.expected);
    }
    const std::string mixed = "<a href=\"x\">'1' & 2</a>";
    EXPECT_EQ(util::xml_unescape(util::xml_escape(mixed, false)), mixed);
}
